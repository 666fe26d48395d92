// Placeholder until the I/O layer lands.
#include <cstdio>
int main(int argc, char**) { if (argc < 2) { std::fprintf(stderr, "usage: lrtool COMMAND ...\n"); return 2; } return 1; }
