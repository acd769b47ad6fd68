// A program that shows how it was started: writes its argument zero, its working directory and each
// further argument in brackets, one per line, to the file named by $KIVO_TEST_RECORD, prints one
// line to each output stream and exits with the number in $KIVO_TEST_EXIT (0 without it).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const char* pszRecord = getenv("KIVO_TEST_RECORD");
    if (pszRecord == nullptr) return 100;
    FILE* pFile = fopen(pszRecord, "we");
    if (pFile == nullptr) return 101;
    char szDirectory[4096] = "?";
    if (getcwd(szDirectory, sizeof szDirectory) == nullptr) szDirectory[0] = '?';
    fprintf(pFile, "%s\n%s\n", argc > 0 ? argv[0] : "", szDirectory);
    for (int i = 1; i < argc; ++i) fprintf(pFile, "[%s]\n", argv[i]);
    fclose(pFile);
    puts("package output");
    fputs("package error output\n", stderr);
    const char* pszExit = getenv("KIVO_TEST_EXIT");
    return pszExit != nullptr ? atoi(pszExit) : 0;
}
