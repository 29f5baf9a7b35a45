// setup: asks for the four configuration values and writes QUOTALIN.CFG.
int main() { return 0; }
