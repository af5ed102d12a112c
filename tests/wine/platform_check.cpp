// Self-check of the Windows platform layer, cross-built with the tool and run under Wine by the
// comparison test (the unit tests are built for the host only). Runs in an empty working
// folder; prints one line per failed check and "platform_check: N failed" at the end.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/paths.h"
#include "base/platform.h"

static int g_failed = 0;

static void Check(bool ok, const char* what)
{
    if (!ok) {
        std::printf("FAILED: %s\n", what);
        ++g_failed;
    }
}

static void Touch(const std::string& path, const char* text)
{
    Check(WriteWholeFile(path, text, std::strlen(text)), ("write " + path).c_str());
}

static std::string Slurp(const std::string& path)
{
    std::vector<unsigned char> bytes;
    if (!ReadWholeFile(path, bytes))
        return "<missing>";
    return std::string(bytes.begin(), bytes.end());
}

int main(int argc, char** argv)
{
    // The ANSI code page of Wine's default locale is 1252, where 0xE9 is e with an acute accent.
    const std::string ansiName = "mod\xE9l";
    Check(AnsiToUtf8(ansiName) == "mod\xC3\xA9l", "AnsiToUtf8 of a code page 1252 name");
    Check(AnsiToUtf8("") == "", "AnsiToUtf8 of the empty text");
    Check(AnsiToUtf8("dir\\a/b.tmc") == "dir\\a/b.tmc", "AnsiToUtf8 keeps ASCII");
    // The harness passes the accented name on the command line; it must arrive in the ANSI code page.
    if (argc > 1)
        Check(std::string(argv[1]) == ansiName, "command-line argument arrives in the ANSI code page");

    // Folders, with either separator.
    Check(MakeDirs("a\\b/c\\"), "MakeDirs with mixed separators");
    Check(platform::PathExists("a/b\\c"), "PathExists of the created folder");
    Check(IsDirectory("a\\b") && IsDirectory("a/b/") && IsDirectory("a\\b\\c\\"), "IsDirectory of folders");
    Touch("a\\b\\file.dat", "x");
    Check(!IsDirectory("a/b/file.dat"), "IsDirectory of a file");
    Check(!IsDirectory("a/missing") && !IsDirectory(""), "IsDirectory of nothing");
    Check(!platform::MakeDirectory("a\\b"), "MakeDirectory of an existing folder fails");

    // Listing: sorted, directories skipped, the same with and without the trailing separator.
    MakeDirs("tex\\sub\\");
    Touch("tex\\b.dds", "b");
    Touch("tex/A.dds", "a");
    Touch("tex/c.txt", "c");
    Touch("tex\\" + ansiName + ".dds", "e");
    std::vector<std::string> plain, slashed, all;
    ListFiles("tex", "*.dds", plain);
    ListFiles("tex\\", "*.dds", slashed);
    ListFiles("tex/", "*.*", all);
    const std::vector<std::string> expectPlain = {"tex/A.dds", "tex/b.dds", "tex/" + ansiName + ".dds"};
    Check(plain == expectPlain, "ListFiles sorted, matching the pattern");
    Check(slashed.size() == 3 && slashed[0] == "tex\\A.dds", "ListFiles of a folder ending in a backslash");
    Check(all.size() == 4, "ListFiles *.* skips the folder");
    std::vector<platform::DirEntry> entries;
    Check(!platform::ListDirectory("nowhere\\", entries), "ListDirectory of a missing folder fails");
    Check(platform::ListDirectory("tex\\", entries) && entries.size() == 5, "ListDirectory counts folder and files");
    DeleteFilesIn("tex\\");
    all.clear();
    ListFiles("tex", "*.*", all);
    Check(all.empty() && IsDirectory("tex/sub"), "DeleteFilesIn removes files only");

    // The working directory: a drive path without a trailing separator.
    const std::string cwd = platform::CurrentDirectory();
    Check(cwd.size() > 2 && cwd[1] == ':' && !IsSeparator(cwd.back()) && IsDirectory(cwd), "CurrentDirectory");
    Check(IsDirectory(cwd + "\\a\\b"), "CurrentDirectory names this folder");

    // Mapped reads.
    Touch("a/b/c/data.bin", "hello");
    {
        platform::MappedFile file;
        Check(file.Open("a\\b\\c\\data.bin") && file.Size() == 5 && std::memcmp(file.Data(), "hello", 5) == 0,
              "MappedFile reads through a backslash path");
        platform::MappedFile again;
        Check(again.Open("a/b/c/data.bin"), "MappedFile shares reading");
    }
    Touch("empty.bin", "");
    {
        platform::MappedFile file;
        Check(file.Open("empty.bin") && file.Size() == 0 && file.IsOpen(), "MappedFile of an empty file");
        platform::MappedFile missing, folder;
        Check(!missing.Open("missing.bin") && !folder.Open("a\\b"), "MappedFile of nothing or a folder fails");
    }

    // In-place updates, held exclusively.
    Touch("arch.bin", "0123456789");
    {
        platform::ExclusiveFile file;
        Check(file.Open("arch.bin") && file.IsOpen() && file.Size() == 10, "ExclusiveFile opens");
        platform::ExclusiveFile second;
        Check(!second.Open("arch.bin"), "a second ExclusiveFile on the same file fails");
        platform::MappedFile reader;
        Check(!reader.Open("arch.bin"), "a reader is shut out while the file is held");
        char buf[4] = {};
        Check(file.ReadAt(3, buf, 4) && std::memcmp(buf, "3456", 4) == 0, "ExclusiveFile ReadAt");
        Check(!file.ReadAt(8, buf, 4), "ReadAt past the end fails");
        Check(file.WriteAt(8, "ABCD", 4) && file.Size() == 12, "WriteAt extends the file");
        Check(file.WriteAt(2, "xy", 2), "WriteAt inside the file");
        Check(file.Truncate(6) && file.Size() == 6, "Truncate shortens");
        Check(file.Flush(), "Flush");
        platform::ExclusiveFile missing;
        Check(!missing.Open("missing.bin") && !missing.IsOpen(), "ExclusiveFile of a missing file fails");
    }
    Check(Slurp("arch.bin") == "01xy45", "the in-place writes reached the file");
    {
        platform::ExclusiveFile file;
        Check(file.Open("arch.bin"), "ExclusiveFile opens again after Close");
    }

    // Positions past 4 GiB go through the high word of the file pointer (a sparse file here).
    Touch("big.bin", "head");
    {
        const std::uint64_t far = (5ull << 30) + 3;
        platform::ExclusiveFile file;
        char buf[4] = {};
        Check(file.Open("big.bin") && file.WriteAt(far, "tail", 4) && file.Size() == far + 4, "WriteAt past 4 GiB");
        Check(file.ReadAt(far, buf, 4) && std::memcmp(buf, "tail", 4) == 0, "ReadAt past 4 GiB");
        Check(file.ReadAt(0, buf, 4) && std::memcmp(buf, "head", 4) == 0, "the start stays as it was");
        Check(file.Truncate(far + 1) && file.Size() == far + 1, "Truncate past 4 GiB");
        Check(file.Truncate(2) && file.Size() == 2, "Truncate back below 4 GiB");
    }
    Check(Slurp("big.bin") == "he", "the truncated file");
    platform::RemoveFile("big.bin");

    // A UTF-8 name opens the file of that name (the ANSI name of the same letters).
    if (std::FILE* f = platform::OpenUtf8(AnsiToUtf8(ansiName) + ".fbx", "wb")) {
        std::fputs("fbx", f);
        std::fclose(f);
    }
    Check(Slurp(ansiName + ".fbx") == "fbx", "OpenUtf8 writes the file under its ANSI name");
    Check(platform::RemoveFile(ansiName + ".fbx") && !platform::PathExists(ansiName + ".fbx"), "RemoveFile");
    Check(!platform::RemoveFile("missing.bin"), "RemoveFile of a missing file fails");

    std::printf("platform_check: %d failed\n", g_failed);
    return g_failed == 0 ? 0 : 1;
}
