/*
 * Hands the command line to `ks::appMain`; its result is the exit code.
 */
#include "main/app_main.h"

int main(int argc, char** argv) {
    return ks::appMain(argc, argv);
}
