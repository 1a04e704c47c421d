/*
 * Entry point: the process exits with whatever quillmere::run returns.
 */
#include "app/run.h"

int main() { return quillmere::run(); }
