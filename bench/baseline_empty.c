// The baseline of the --version comparison: a C program that starts and ends, nothing more.
int main(void) {
    return 0;
}
