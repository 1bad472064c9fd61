// quorvane: the headless module. Everything happens in the core library.
int main() { return 0; }
