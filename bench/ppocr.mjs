// bench/ppocr.mjs - reads one page with PP-OCRv4 (the npm package
// @gutenye/ocr-node, ONNX Runtime underneath) for bench/read.
//
//   node bench/ppocr.mjs MODULES IMAGE OUT.txt
//
// MODULES is the directory that `npm install --ignore-scripts
// @gutenye/ocr-node` filled (it holds node_modules/); bench/read makes it
// in the build tree.  The text lines the package finds are written to
// OUT.txt as UTF-8, one a line, in the order the package gives them (it
// groups boxes whose middles stand at about the same height into one line,
// left to right, and the lines top to bottom).  ONNX Runtime is held to
// one thread, so the process's CPU time is the cost on one core.  Exits
// with status 1 and one line on standard error when the page cannot be
// read.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [modules, image, out] = process.argv.slice(2);
if (!out) {
  console.error('usage: node bench/ppocr.mjs MODULES IMAGE OUT.txt');
  process.exit(1);
}
try {
  const entry = join(modules, 'node_modules/@gutenye/ocr-node/build/index.js');
  const { default: Ocr } = await import(pathToFileURL(entry).href);
  const onnxOptions = { intraOpNumThreads: 1, interOpNumThreads: 1, executionMode: 'sequential' };
  const ocr = await Ocr.create({ onnxOptions });
  const lines = await ocr.detect(image, { onnxOptions });
  writeFileSync(out, lines.map((line) => `${line.text}\n`).join(''));
} catch (error) {
  console.error(`bench/ppocr.mjs: ${image}: ${error.message ?? error}`);
  process.exit(1);
}
