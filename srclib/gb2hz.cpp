/*
 * gb2hz - GB 2312 text into HZ text (RFC 1843); dos2gb - one character.
 *
 *   gb2hz(in, out)
 *   dos2gb(first, second, &out_first, &out_second)
 *
 * gb2hz reads the byte stream in to its end and writes HZ to out: a byte
 * with the high bit set starts a two-byte GB character, written with the
 * high bits cleared inside "~{" ... "~}"; any other byte is ASCII, a tilde
 * doubled.  dos2gb gives each byte minus 0x80 (0xA1 ... 0xFE -> 0x21 ...
 * 0x7E).  Neither reports anything; a read error ends the input.
 *
 * Settings, fixed when the library is built:
 *   CR2LF      not 0: an input CR is written as LF
 *   termStyle  not 0: soft line breaks ("~\n") keep lines within MAXLEN
 *   MAXLEN     the line-length limit used with termStyle
 *
 * Notes:
 *  1. len counts every byte of the current output line (escapes, doubled
 *     tildes and CR included) and is only consulted with termStyle.
 *  2. GB mode is always closed before an ASCII byte, so it never spans a
 *     line end, and at the end of the input.
 *  3. An input that ends right after a lead byte holds an incomplete
 *     character; it is dropped whole, before any escape or soft break is
 *     written for it, so the output ends as if the lead byte were absent.
 *  4. A second byte below 0x80 is taken as one anyway; its converted value
 *     is negative and is written as the byte it wraps to.
 */
#include "scan.h"

int CR2LF = 0;
int termStyle = 0;
int MAXLEN = 77;

enum { TILDE = 0x7E, CR = 0x0D, LF = 0x0A };

/* What gb2hz keeps while it writes. */
struct hz_state {
    FILE *out;
    int gb_mode;   /* inside "~{" ... "~}" */
    int len;       /* bytes on the current output line */
};

static void emit(struct hz_state *s, const char *text)
{
    for (; *text; text++) {
        putc(*text, s->out);
        s->len++;
    }
}

/* A soft line break, which an HZ reader removes. */
static void soft_break(struct hz_state *s)
{
    fputs("~\n", s->out);
    s->len = 0;
}

static void put_gb(struct hz_state *s, int lead, int trail)
{
    int first, second;

    if (termStyle) {
        if (s->gb_mode && s->len > MAXLEN - 5) {
            fputs("~}~\n", s->out);
            s->gb_mode = 0;
            s->len = 0;
        } else if (!s->gb_mode && s->len > MAXLEN - 7) {
            soft_break(s);
        }
    }
    if (!s->gb_mode)
        emit(s, "~{");
    dos2gb(lead, trail, &first, &second);
    putc((unsigned char)first, s->out);
    putc((unsigned char)second, s->out);
    s->gb_mode = 1;
    s->len += 2;
}

static void put_ascii(struct hz_state *s, int b)
{
    if (s->gb_mode)
        emit(s, "~}");
    if (termStyle && (s->len > MAXLEN - 2 || (s->len > MAXLEN - 3 && b == TILDE)))
        soft_break(s);
    s->gb_mode = 0;
    if (CR2LF && b == CR)
        b = LF;
    putc(b, s->out);
    s->len++;
    if (b == LF)
        s->len = 0;
    else if (b == TILDE)
        emit(s, "~");
}

void gb2hz(FILE *in, FILE *out)
{
    struct hz_state s = {out, 0, 0};
    int b;

    while ((b = getc(in)) != EOF) {
        if (b < 0x80) {
            put_ascii(&s, b);
            continue;
        }
        int trail = getc(in);
        if (trail == EOF)
            break;
        put_gb(&s, b, trail);
    }
    if (s.gb_mode)
        fputs("~}", out);
}

void dos2gb(int first, int second, int *out_first, int *out_second)
{
    *out_first = first - 0x80;
    *out_second = second - 0x80;
}
