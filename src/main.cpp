#include "lib/startup/run.h"

int main() { return quillmere::run(); }
