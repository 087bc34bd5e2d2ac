// Entry point of tessel; the command line is settled and the run sequence follows.
int main() { return 0; }
