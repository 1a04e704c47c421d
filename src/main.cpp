// Start-up is not assembled yet; the program does nothing.
int main() { return 0; }
