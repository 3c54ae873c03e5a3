/*
 * tiny_model - a classifier model small enough to fuzz with, made in code
 * (the reader's fuzzer classifies with it; its file is a seed of the model
 * loaders' fuzzer).  Six prototypes in four discriminant dimensions, the
 * first four features, labelled with a wide character, a mark, a
 * half-width letter and digit, so that the search meets every kind; one
 * principal axis each.
 */
#ifndef LUMAOCR_FUZZ_TINY_MODEL_H
#define LUMAOCR_FUZZ_TINY_MODEL_H

#include <math.h>

#include <utility>

#include "read.h"

inline ClassifyModel tiny_model()
{
    const uint32_t labels[] = {U'一', U'国', U'，', U'。', U'a', U'7'};
    ClassifyArrays m;
    m.features = FEATURE_SIZE;
    m.dims = 4;
    m.coarse = 2;
    m.eigen = 1;
    m.prototypes = 6;
    m.first_list = 4;
    m.shortlist = 3;
    m.coarse_scale = 100;
    m.temperature = m.temperature_line = 0.5f;
    m.center.assign(FEATURE_SIZE, 0.1f);
    m.projection.assign((size_t)4 * FEATURE_SIZE, 0.0f);
    for (int k = 0; k < 4; k++)
        m.projection[(size_t)k * FEATURE_SIZE + 17 * k] = 1;
    for (int p = 0; p < m.prototypes; p++) {
        float x = 0.1f * (float)p, y = 0.05f * (float)(p % 3);
        m.labels.push_back(labels[p]);
        m.means.insert(m.means.end(), {x, y, -x, 0.2f});
        m.coarse_means.insert(m.coarse_means.end(),
                              {(int8_t)lrintf(x * 100), (int8_t)lrintf(y * 100)});
        m.axes.insert(m.axes.end(), {0, 127, 127, 0});
        m.weights.push_back(0.5f / (127.0f * 127.0f));
        m.residual.push_back(1);
        m.bias.push_back(0.1f * (float)p);
        float height = p < 2 ? 0.9f : 0.3f;
        m.place_mean.insert(m.place_mean.end(), {height, height, p == 2 || p == 3 ? 0.9f : 0.5f});
        m.place_weight.insert(m.place_weight.end(), {10, 10, 10});
        m.place_bias.push_back(0);
    }
    return classify_model(std::move(m));
}

#endif
