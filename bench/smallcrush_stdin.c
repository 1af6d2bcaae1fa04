/* SmallCrush over 32-bit little-endian words read from standard input, for bench/peers.sh:
   built against the peer in a scratch folder, never part of the project's build. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "bbattery.h"
#include "unif01.h"

static unsigned int nextWord(void) {
    unsigned char b[4];
    if (fread(b, 1, 4, stdin) != 4) {
        fprintf(stderr, "smallcrush_stdin: the input ended\n");
        exit(1);
    }
    return (unsigned int)b[0] | (unsigned int)b[1] << 8 | (unsigned int)b[2] << 16 |
           (unsigned int)b[3] << 24;
}

int main(void) {
    unif01_Gen* gen = unif01_CreateExternGenBits("stdin32", nextWord);
    bbattery_SmallCrush(gen);
    unif01_DeleteExternGenBits(gen);
    return 0;
}
