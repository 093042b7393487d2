// An empty program: it only compiles the precompiled header the test programs share.
int main() { return 0; }
