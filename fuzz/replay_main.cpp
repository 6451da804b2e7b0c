// Runs a fuzz target over saved inputs without libFuzzer, so a build with any
// compiler replays the corpora (and every crash ever found) as a plain test.
// Arguments are files or folders; a folder stands for every file in it.

#include "fuzzinput.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

static bool RunFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "replay: cannot read %s: %s\n", qPrintable(path), qPrintable(f.errorString()));
        return false;
    }
    const QByteArray data = f.readAll();
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(data.constData()), static_cast<size_t>(data.size()));
    return true;
}

int main(int argc, char **argv)
{
    QStringList files;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (QFileInfo(arg).isDir()) {
            QDirIterator it(arg, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                files << it.next();
        } else {
            files << arg;
        }
    }
    files.sort(); // the same order every run, so a failure is found again
    if (files.isEmpty()) {
        std::fprintf(stderr, "replay: no inputs given\n");
        return 2;
    }
    int bad = 0;
    for (const QString &f : files)
        if (!RunFile(f))
            ++bad;
    std::printf("replay: %lld inputs, %d unreadable\n", static_cast<long long>(files.size()), bad);
    return bad == 0 ? 0 : 1;
}
