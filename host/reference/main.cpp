// The scenario runner (placeholder until the runner lands).
int main() { return 0; }
