/*
 * Hands the command line to KorvelinMain and returns its exit status.
 */
#include "korvelin.hpp"

int main(int argc, char** argv) {
    return KorvelinMain(argc, argv);
}
