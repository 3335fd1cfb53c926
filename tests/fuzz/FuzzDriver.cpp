// Runs a fuzz target (LLVMFuzzerTestOneInput) without libFuzzer: every seed
// of the corpus as it is, then random mutations of the seeds (byte edits,
// dictionary tokens, long repeats, splices) until the time is up. Prints
// the seed of the run and the number of inputs; exits non-zero when the
// process grows beyond the memory limit (its peak resident size, or under
// AddressSanitizer its peak heap in use). An input that crashes the target
// is written to fuzz-crash-<target>.bin first, to be run again alone; the
// slowest input to fuzz-slowest-<target>.bin, with its time printed.
//
// Usage: <target> [--seconds N] [--seed S] [--max-len BYTES] [--max-rss-mb M] [--dict FILE] [CORPUS (dir or file)...]

#include <QByteArray>
#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

#if defined(__SANITIZE_ADDRESS__)
#define FUZZ_DRIVER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FUZZ_DRIVER_ASAN 1
#endif
#endif

#ifdef FUZZ_DRIVER_ASAN
extern "C" size_t __sanitizer_get_current_allocated_bytes();
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*mallocHook)(const volatile void *, size_t), void (*freeHook)(const volatile void *));

// Freed memory is held back to catch uses after free; AddressSanitizer's
// default of 256 MB would alone exceed the limit this program enforces.
extern "C" const char *__asan_default_options()
{
    return "quarantine_size_mb=16";
}
#endif

namespace {

#ifdef FUZZ_DRIVER_ASAN
// Under AddressSanitizer the resident size is mostly the sanitizer's own
// (shadow memory, size classes it keeps); what the program holds is the
// heap in use, whose peak the allocation hook follows.
std::atomic<size_t> peakHeapBytes { 0 };

void followPeak(const volatile void *, size_t)
{
    const size_t current = __sanitizer_get_current_allocated_bytes();
    size_t peak = peakHeapBytes.load(std::memory_order_relaxed);
    while (current > peak && !peakHeapBytes.compare_exchange_weak(peak, current, std::memory_order_relaxed)) { }
}

void ignoreFree(const volatile void *)
{
}

const bool peakFollowed = __sanitizer_install_malloc_and_free_hooks(followPeak, ignoreFree) != 0;

const char memoryMeasure[] = "peak heap in use";

long peakMemoryMegabytes()
{
    return long(peakHeapBytes.load() / (1024 * 1024));
}
#else
const char memoryMeasure[] = "peak resident memory";

long peakMemoryMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}
#endif

// The input being run, for the crash handler.
const char *currentData = nullptr;
size_t currentSize = 0;
char crashPath[512];

void writeCrashingInput(int signalNumber)
{
    const int file = open(crashPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file >= 0) {
        size_t written = 0;
        while (written < currentSize) {
            const ssize_t n = write(file, currentData + written, currentSize - written);
            if (n <= 0) {
                break;
            }
            written += size_t(n);
        }
        close(file);
    }
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// libFuzzer's dictionary format: one "token" per line, optionally named
// (name="token"), with \\, \" and \xNN escapes; # starts a comment.
QByteArrayList readDictionary(const QString &path)
{
    QFile file(path);
    QByteArrayList tokens;
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read the dictionary %s\n", qPrintable(path));
        std::exit(2);
    }
    for (const QByteArray &line : file.readAll().split('\n')) {
        const qsizetype open = line.indexOf('"');
        const qsizetype close = line.lastIndexOf('"');
        if (line.trimmed().startsWith('#') || open < 0 || close <= open) {
            continue;
        }
        QByteArray token;
        for (qsizetype i = open + 1; i < close; ++i) {
            if (line[i] == '\\' && i + 1 < close) {
                if (line[i + 1] == 'x' && i + 3 < close) {
                    token += char(line.mid(i + 2, 2).toInt(nullptr, 16));
                    i += 3;
                } else {
                    token += line[++i];
                }
            } else {
                token += line[i];
            }
        }
        tokens.append(token);
    }
    return tokens;
}

class Mutator
{
public:
    Mutator(std::uint64_t seed, qsizetype maximumSize, QByteArrayList seeds, QByteArrayList dictionary)
        : m_random(seed), m_maximumSize(maximumSize), m_seeds(std::move(seeds)), m_dictionary(std::move(dictionary))
    {
        if (m_seeds.isEmpty()) {
            m_seeds.append(QByteArray());
        }
    }

    QByteArray next()
    {
        QByteArray input = pick(m_seeds);
        const int edits = 1 + int(below(8));
        for (int i = 0; i < edits; ++i) {
            mutate(input);
        }
        if (input.size() > m_maximumSize) {
            input.truncate(m_maximumSize);
        }
        return input;
    }

private:
    std::uint64_t below(std::uint64_t bound) { return bound == 0 ? 0 : m_random() % bound; }

    const QByteArray &pick(const QByteArrayList &list) { return list.at(qsizetype(below(std::uint64_t(list.size())))); }

    qsizetype position(const QByteArray &input) { return qsizetype(below(std::uint64_t(input.size()) + 1)); }

    QByteArray token()
    {
        if (!m_dictionary.isEmpty() && below(4) != 0) {
            return pick(m_dictionary);
        }
        QByteArray bytes;
        const int length = 1 + int(below(8));
        for (int i = 0; i < length; ++i) {
            bytes += char(below(256));
        }
        return bytes;
    }

    void mutate(QByteArray &input)
    {
        switch (below(8)) {
        case 0:
            if (!input.isEmpty()) {
                input[position(input) % input.size()] ^= char(1u << below(8));
            }
            break;
        case 1:
            if (!input.isEmpty()) {
                input[position(input) % input.size()] = char(below(256));
            }
            break;
        case 2:
        case 3:
            input.insert(position(input), token());
            break;
        case 4: {
            const qsizetype from = position(input);
            input.remove(from, qsizetype(below(std::uint64_t(input.size() - from) + 1)));
            break;
        }
        case 5: {
            // A piece repeated many times: deep nesting, long lines, floods.
            const qsizetype from = position(input);
            QByteArray piece = input.mid(from, 1 + qsizetype(below(16)));
            if (piece.isEmpty()) {
                piece = token();
            }
            // Mostly a few times; now and then up to the size limit, which
            // makes inputs slow to run.
            const std::uint64_t limit = std::uint64_t(m_maximumSize / piece.size());
            const qsizetype times = qsizetype(1 + below(below(32) == 0 ? limit : 64));
            input.insert(from, piece.repeated(times));
            break;
        }
        case 6: {
            // Splice: the start of this input, the end of another seed.
            const QByteArray &other = pick(m_seeds);
            input = input.left(position(input)) + other.mid(position(other));
            break;
        }
        case 7: {
            const qsizetype from = position(input);
            const QByteArray piece = input.mid(from, qsizetype(below(64)));
            input.insert(position(input), piece);
            break;
        }
        }
    }

    std::mt19937_64 m_random;
    qsizetype m_maximumSize;
    QByteArrayList m_seeds;
    QByteArrayList m_dictionary;
};

}

int main(int argc, char *argv[])
{
    double seconds = 10;
    std::uint64_t seed = std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    long maxMemoryMegabytes = 256;
    qsizetype maximumLength = 64 * 1024;
    QByteArrayList dictionary;
    QByteArrayList seeds;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--seconds" && hasValue) {
            seconds = std::atof(argv[++i]);
        } else if (argument == "--seed" && hasValue) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (argument == "--max-len" && hasValue) {
            maximumLength = std::atoll(argv[++i]);
        } else if (argument == "--max-rss-mb" && hasValue) {
            maxMemoryMegabytes = std::atol(argv[++i]);
        } else if (argument == "--dict" && hasValue) {
            dictionary = readDictionary(QString::fromLocal8Bit(argv[++i]));
        } else {
            const QFileInfo info(QString::fromLocal8Bit(argv[i]));
            const QStringList files = info.isDir() ? QDir(info.filePath()).entryList(QDir::Files, QDir::Name) : QStringList { QString() };
            for (const QString &name : files) {
                QFile file(name.isEmpty() ? info.filePath() : QDir(info.filePath()).filePath(name));
                if (!file.open(QIODevice::ReadOnly)) {
                    std::fprintf(stderr, "cannot read %s\n", qPrintable(file.fileName()));
                    return 2;
                }
                seeds.append(file.readAll());
            }
        }
    }

    const std::string name = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().toStdString();
    std::snprintf(crashPath, sizeof crashPath, "fuzz-crash-%s.bin", name.c_str());
    for (const int signalNumber : { SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL }) {
        signal(signalNumber, writeCrashingInput);
    }
    std::printf("%s: seed %llu, %lld corpus inputs, %.0f s, at most %ld MB\n", name.c_str(), static_cast<unsigned long long>(seed),
        static_cast<long long>(seeds.size()), seconds, maxMemoryMegabytes);
    std::fflush(stdout);

    const auto run = [](const QByteArray &input) {
        currentData = input.constData();
        currentSize = size_t(input.size());
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size()));
    };
    long long runs = 0;
    const auto checkMemory = [&](const QByteArray &input) {
        const long peak = peakMemoryMegabytes();
        if (peak <= maxMemoryMegabytes) {
            return true;
        }
        QFile file(QStringLiteral("fuzz-rss-%1.bin").arg(QString::fromStdString(name)));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(input);
        }
        std::printf("%s: %s %ld MB after input %lld exceeds %ld MB; the input is in %s\n", name.c_str(), memoryMeasure, peak, runs,
            maxMemoryMegabytes, qPrintable(file.fileName()));
        return false;
    };

    // The slowest input is kept, so a slow path can be looked at.
    std::chrono::steady_clock::duration slowest {};
    QByteArray slowestInput;
    const auto timedRun = [&](const QByteArray &input) {
        const auto before = std::chrono::steady_clock::now();
        run(input);
        const auto took = std::chrono::steady_clock::now() - before;
        if (took > slowest) {
            slowest = took;
            slowestInput = input;
        }
        ++runs;
    };

    const auto start = std::chrono::steady_clock::now();
    for (const QByteArray &input : std::as_const(seeds)) {
        timedRun(input);
        if (!checkMemory(input)) {
            return 1;
        }
    }
    Mutator mutator(seed, maximumLength, seeds, dictionary);
    const auto deadline = start + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        const QByteArray input = mutator.next();
        timedRun(input);
        if (!checkMemory(input)) {
            return 1;
        }
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: %lld inputs run in %.1f s, no crash, %s %ld MB\n", name.c_str(), runs, elapsed, memoryMeasure, peakMemoryMegabytes());
    const double slowestMs = std::chrono::duration<double, std::milli>(slowest).count();
    QFile slowFile(QStringLiteral("fuzz-slowest-%1.bin").arg(QString::fromStdString(name)));
    if (slowFile.open(QIODevice::WriteOnly)) {
        slowFile.write(slowestInput);
    }
    std::printf("%s: slowest input %.1f ms (%lld bytes), kept in %s\n", name.c_str(), slowestMs,
        static_cast<long long>(slowestInput.size()), qPrintable(slowFile.fileName()));
    return 0;
}
