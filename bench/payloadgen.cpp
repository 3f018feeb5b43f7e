// kdbench_payloadgen: writes a directory tree shaped like the payload a real
// product ships, for the benchmark to pack and install.
//
//   kdbench_payloadgen [--mix reference|executables] <out dir> <uninstall.exe> <Lumenhall.exe>
//                      <LumenhallLauncher.exe>
//
// The tree always comes out byte for byte the same: 102 directories and
// 1,313 files (1,415 archive entries) holding 227,376,699 bytes, at most seven
// directory levels deep, "uninstall.exe" at the top, a "Windows/" tree of
// 1,352 entries with the demo's main program and launcher at the paths the
// install configuration names, and an "imports/" tree of 62 entries. File
// contents mix code-like text, plain text and incompressible bytes in
// proportions that deflate (level 6) to about 98 MB, so packing and
// unpacking cost what they cost for the real product.
//
// Two mixes of the same tree, names and sizes:
//   reference    binary files hold incompressible bytes, which deflate stores
//                and which inflate at memory speed;
//   executables  libraries, programs and data files (.dll, .bin, .dat, .pak)
//                hold executable-like code (skewed opcodes, small operands,
//                repeated idioms; deflate gets about 2.4:1, as on real
//                machine code), which is slow to inflate: many literals and
//                short matches; fonts and images stay incompressible, as
//                already-compressed files are.
//
// The three programs are copied in as they are so that an installation of
// the generated payload starts and behaves like one of the demo payload.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kTotalBytes = 227376699;
constexpr std::size_t kFileCount = 1313;
constexpr std::size_t kImportsFileCount = 50;
constexpr int kMaxDepth = 7;

// splitmix64: small, fast, and the same on every platform.
class Random
{
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n).
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    // In [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    // Skewed towards small indexes, as word frequencies are.
    std::size_t skewed(std::size_t n)
    {
        const double u = unit();
        return std::min(n - 1, static_cast<std::size_t>(static_cast<double>(n) * u * u * u));
    }

private:
    std::uint64_t m_state;
};

enum class Kind { Code, Text, Binary, Executable };

struct Directory
{
    std::string path;   // ends with '/'
    Kind kind;          // what most files in it hold
    int weight;         // share of the files it gets
};

// The 102 directories; every parent is listed before its children.
const std::vector<Directory> &directories()
{
    static const std::vector<Directory> dirs = [] {
        std::vector<Directory> d;
        auto add = [&d](const std::string &path, Kind kind, int weight) {
            d.push_back({path, kind, weight});
        };
        add("Windows/", Kind::Binary, 60);
        add("Windows/plugins/", Kind::Binary, 1);
        for (const char *p : {"platforms", "imageformats", "iconengines", "sqldrivers", "styles",
                              "mediaservice", "audio", "bearer", "platformthemes", "printsupport",
                              "position", "sensors", "texttospeech", "virtualkeyboard"})
            add(std::string("Windows/plugins/") + p + "/", Kind::Binary, 6);
        add("Windows/translations/", Kind::Text, 40);
        add("Windows/resources/", Kind::Binary, 8);
        add("Windows/locales/", Kind::Text, 30);
        add("Windows/qml/", Kind::Code, 2);
        for (const char *m : {"QtQuick", "QtQml", "QtGraphicalEffects", "QtMultimedia", "QtWebEngine",
                              "Qt", "QtQuick3D", "Lumen"})
            add(std::string("Windows/qml/") + m + "/", Kind::Code, 12);
        for (const char *m : {"Controls", "Controls.2", "Dialogs", "Layouts", "Window.2", "Templates.2",
                              "Particles.2", "Shapes"})
            add(std::string("Windows/qml/QtQuick/") + m + "/", Kind::Code, 14);
        for (const char *s : {"Material", "Universal", "Fusion", "Imagine"}) {
            add(std::string("Windows/qml/QtQuick/Controls.2/") + s + "/", Kind::Code, 16);
            add(std::string("Windows/qml/QtQuick/Controls.2/") + s + "/impl/", Kind::Code, 8);
        }
        add("Windows/qml/QtQuick/Controls.2/Material/impl/shaders/", Kind::Code, 4);
        add("Windows/qml/QtQuick/Controls.2/Universal/impl/shaders/", Kind::Code, 4);
        add("Windows/qml/QtQuick/Controls/Styles/", Kind::Code, 2);
        add("Windows/qml/QtQuick/Controls/Styles/Base/", Kind::Code, 14);
        add("Windows/qml/QtQuick/Controls/Styles/Desktop/", Kind::Code, 10);
        add("Windows/qml/QtQuick/Controls/Styles/Base/images/", Kind::Binary, 10);
        add("Windows/qml/QtQuick/Dialogs/qml/", Kind::Code, 8);
        add("Windows/qml/QtQuick/Dialogs/images/", Kind::Binary, 8);
        add("Windows/qml/QtGraphicalEffects/private/", Kind::Code, 10);
        add("Windows/qml/Qt/labs/", Kind::Code, 1);
        for (const char *l : {"platform", "settings", "folderlistmodel", "calendar"})
            add(std::string("Windows/qml/Qt/labs/") + l + "/", Kind::Code, 4);
        add("Windows/assets/", Kind::Binary, 4);
        for (const char *a : {"fonts", "images", "sounds", "shaders", "themes", "data"})
            add(std::string("Windows/assets/") + a + "/", Kind::Binary, 10);
        add("Windows/assets/images/icons/", Kind::Binary, 4);
        for (const char *s : {"16", "24", "32", "48"})
            add(std::string("Windows/assets/images/icons/") + s + "/", Kind::Binary, 12);
        add("Windows/assets/themes/dark/", Kind::Code, 8);
        add("Windows/assets/themes/light/", Kind::Code, 8);
        add("Windows/assets/data/maps/", Kind::Binary, 6);
        add("Windows/assets/data/presets/", Kind::Text, 10);
        add("Windows/docs/", Kind::Text, 6);
        add("Windows/docs/html/", Kind::Text, 30);
        add("Windows/docs/html/_static/", Kind::Code, 12);
        add("Windows/docs/html/_images/", Kind::Binary, 12);
        add("Windows/docs/licenses/", Kind::Text, 20);
        add("Windows/data/", Kind::Text, 4);
        for (int i = 0; i < 10; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "Windows/data/set%02d/", i);
            add(name, i % 3 == 0 ? Kind::Binary : Kind::Text, 8);
        }
        add("imports/", Kind::Code, 4);
        for (const char *i : {"Lumen", "Lumen/Controls", "Lumen/Controls/images", "Lumen/Style", "Lumen/Effects",
                              "Lumen/Models", "Shared", "Shared/js", "Shared/fonts", "Theme", "Theme/icons"}) {
            const std::string path = std::string("imports/") + i + "/";
            const bool binary = path.find("images") != std::string::npos || path.find("fonts") != std::string::npos
                    || path.find("icons") != std::string::npos;
            add(path, binary ? Kind::Binary : Kind::Code, 5);
        }
        return d;
    }();
    return dirs;
}

int depthOf(const std::string &dirPath)
{
    return static_cast<int>(std::count(dirPath.begin(), dirPath.end(), '/'));
}

// A vocabulary of pronounceable made-up words, the same on every run.
std::vector<std::string> makeVocabulary(std::size_t count)
{
    static const char *const onsets[] = {"b", "c", "d", "f", "g", "h", "k", "l", "m", "n", "p", "r", "s",
                                         "t", "v", "w", "st", "tr", "pl", "ch", "sh", "gr", "br", "th"};
    static const char *const vowels[] = {"a", "e", "i", "o", "u", "ea", "ou", "ai", "io", "y"};
    static const char *const codas[] = {"", "", "", "n", "r", "s", "t", "l", "nd", "st", "ng", "m"};
    Random rng(0x5eedu);
    std::vector<std::string> words;
    words.reserve(count);
    while (words.size() < count) {
        std::string word;
        const std::size_t syllables = 1 + rng.skewed(4);
        for (std::size_t s = 0; s <= syllables; ++s) {
            word += onsets[rng.below(std::size(onsets))];
            word += vowels[rng.below(std::size(vowels))];
            word += codas[rng.below(std::size(codas))];
        }
        words.push_back(word);
    }
    return words;
}

const std::vector<std::string> &vocabulary()
{
    static const std::vector<std::string> words = makeVocabulary(3000);
    return words;
}

std::string capitalised(std::string word)
{
    if (!word.empty() && word[0] >= 'a' && word[0] <= 'z')
        word[0] = static_cast<char>(word[0] - 'a' + 'A');
    return word;
}

std::string identifier(Random &rng)
{
    const auto &words = vocabulary();
    std::string id = words[rng.skewed(words.size())];
    if (rng.below(3) != 0)
        id += capitalised(words[rng.skewed(words.size())]);
    return id;
}

// Appends one line of something that looks like QML or JavaScript.
void appendCodeLine(std::string &out, Random &rng, int &indent)
{
    const std::string pad(static_cast<std::size_t>(indent) * 4, ' ');
    switch (rng.below(12)) {
    case 0:
        out += pad + capitalised(identifier(rng)) + " {\n";
        ++indent;
        return;
    case 1:
        if (indent > 0) {
            --indent;
            out += std::string(static_cast<std::size_t>(indent) * 4, ' ') + "}\n";
            return;
        }
        out += "\n";
        return;
    case 2:
        out += pad + "property int " + identifier(rng) + ": " + std::to_string(rng.below(1000)) + "\n";
        return;
    case 3:
        out += pad + "function " + identifier(rng) + "(" + identifier(rng) + ", " + identifier(rng) + ") {\n";
        ++indent;
        return;
    case 4:
        out += pad + "if (" + identifier(rng) + "." + identifier(rng) + " > " + std::to_string(rng.below(64))
                + " && !" + identifier(rng) + ") {\n";
        ++indent;
        return;
    case 5:
        out += pad + "var " + identifier(rng) + " = " + identifier(rng) + "." + identifier(rng) + "("
                + std::to_string(rng.below(100)) + ");\n";
        return;
    case 6:
        out += pad + "anchors." + identifier(rng) + ": parent." + identifier(rng) + "\n";
        return;
    case 7:
        out += pad + "// " + identifier(rng) + " " + identifier(rng) + " " + identifier(rng) + "\n";
        return;
    case 8:
        out += pad + "id: " + identifier(rng) + "\n";
        return;
    case 9:
        out += pad + "return " + identifier(rng) + " * " + std::to_string(rng.below(16)) + ";\n";
        return;
    case 10:
        out += pad + "color: \"#" + std::to_string(100000 + rng.below(900000)) + "\"\n";
        return;
    default:
        out += pad + identifier(rng) + "." + identifier(rng) + " = " + identifier(rng) + ";\n";
        return;
    }
}

// Appends one paragraph of prose-like text wrapped at 72 columns.
void appendParagraph(std::string &out, Random &rng)
{
    const auto &words = vocabulary();
    std::size_t column = 0;
    const std::size_t sentences = 2 + rng.below(6);
    for (std::size_t s = 0; s < sentences; ++s) {
        const std::size_t length = 4 + rng.below(14);
        for (std::size_t w = 0; w < length; ++w) {
            std::string word = words[rng.skewed(words.size())];
            if (w == 0)
                word = capitalised(word);
            if (w + 1 == length)
                word += rng.below(5) == 0 ? "?" : ".";
            else if (rng.below(9) == 0)
                word += ",";
            if (column + word.size() + 1 > 72) {
                out += "\n";
                column = 0;
            } else if (column > 0) {
                out += " ";
                ++column;
            }
            out += word;
            column += word.size();
        }
    }
    out += "\n\n";
}

void appendRandom(std::string &out, Random &rng, std::size_t count)
{
    const std::size_t start = out.size();
    out.resize(start + count);
    for (std::size_t i = 0; i < count; i += 8) {
        const std::uint64_t v = rng.next();
        for (std::size_t b = 0; b < 8 && i + b < count; ++b)
            out[start + i + b] = static_cast<char>((v >> (8 * b)) & 0xFF);
    }
}

// Machine-code-like bytes: instructions from a skewed table of opcode
// patterns with operands whose high bytes are mostly 0, and now and then a
// short run seen shortly before, as compilers repeat idioms.
void appendMachineCode(std::string &out, Random &rng, std::size_t count)
{
    static const std::vector<std::string> opcodes = [] {
        std::vector<std::string> ops;
        Random table(0x0c0deu);
        for (int i = 0; i < 160; ++i) {
            std::string op;
            const std::size_t length = 1 + table.below(3);
            if (table.below(3) == 0)
                op.push_back(static_cast<char>(0x48 + table.below(8))); // a prefix
            for (std::size_t b = 0; b < length; ++b)
                op.push_back(static_cast<char>(table.below(256)));
            ops.push_back(op);
        }
        return ops;
    }();
    const auto pushLe32 = [&out](std::uint32_t v) {
        for (int b = 0; b < 4; ++b)
            out.push_back(static_cast<char>((v >> (8 * b)) & 0xFF));
    };
    const std::size_t start = out.size();
    const std::size_t end = start + count;
    while (out.size() < end) {
        if (out.size() - start > 64 && rng.below(100) < 40) {
            const std::size_t back = 16 + rng.below(std::min<std::size_t>(out.size() - start - 32, 16384));
            const std::size_t length = 4 + rng.skewed(28);
            const std::size_t from = out.size() - back;
            for (std::size_t i = 0; i < length; ++i)
                out.push_back(out[from + i]);
            continue;
        }
        out += opcodes[rng.skewed(opcodes.size())];
        switch (rng.below(6)) {
        case 0: // registers only
            break;
        case 1: // 8-bit displacement
            out.push_back(static_cast<char>(rng.skewed(16) * 8));
            break;
        case 2: // 32-bit displacement, mostly small
            pushLe32(static_cast<std::uint32_t>(rng.skewed(1024) * 8));
            break;
        case 3: // relative call target, near
            pushLe32(static_cast<std::uint32_t>(static_cast<std::int32_t>(rng.skewed(1 << 16)) - (1 << 15)));
            break;
        case 4: // immediate
            out.push_back(static_cast<char>(rng.skewed(64)));
            break;
        default: // register operands and scale
            out.push_back(static_cast<char>(0xC0 + rng.skewed(64)));
            out.push_back(static_cast<char>(rng.skewed(8)));
            break;
        }
    }
    out.resize(end);
}

// Exactly `size` bytes of the given kind.
std::string content(Kind kind, std::size_t size, std::uint64_t seed)
{
    Random rng(seed);
    std::string out;
    out.reserve(size + 256);
    if (kind == Kind::Binary) {
        appendRandom(out, rng, size);
        return out;
    }
    if (kind == Kind::Executable) {
        appendMachineCode(out, rng, size);
        return out;
    }
    int indent = 0;
    while (out.size() < size) {
        if (kind == Kind::Code)
            appendCodeLine(out, rng, indent);
        else
            appendParagraph(out, rng);
    }
    out.resize(size);
    return out;
}

const char *extensionFor(Kind kind, Random &rng)
{
    static const char *const code[] = {".qml", ".js", ".qmltypes", ".json", ".xml", ".frag"};
    static const char *const text[] = {".txt", ".html", ".md", ".ts", ".csv"};
    static const char *const binary[] = {".dll", ".png", ".dat", ".pak", ".ttf", ".bin"};
    switch (kind) {
    case Kind::Code: return code[rng.below(std::size(code))];
    case Kind::Text: return text[rng.below(std::size(text))];
    case Kind::Binary:
    case Kind::Executable: break;
    }
    return binary[rng.below(std::size(binary))];
}

struct PlannedFile
{
    std::string path;
    Kind kind;
    std::uint64_t size;
};

// Sizes of a product's files: mostly small, a long tail of large libraries.
std::uint64_t plannedSize(Random &rng)
{
    const double u = rng.unit();
    if (u < 0.55)
        return 200 + rng.below(16000);            // qmldir files, icons, small scripts
    if (u < 0.88)
        return 16000 + rng.below(120000);          // typical scripts, images, pages
    if (u < 0.985)
        return 136000 + rng.below(1200000);        // plugins, fonts, catalogues
    return 3000000 + rng.below(9000000);           // the large libraries
}

// Which kind a file in a directory of `dirKind` holds: mostly the
// directory's own kind, sometimes another.
Kind fileKind(Kind dirKind, Random &rng)
{
    const std::size_t r = rng.below(100);
    if (r < 70)
        return dirKind;
    if (r < 78)
        return Kind::Code;
    if (r < 85)
        return Kind::Text;
    return Kind::Binary;
}

bool endsWith(const std::string &text, const std::string &suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// In the executables mix, binary files named like code hold code.
Kind kindInMix(Kind kind, const std::string &path, bool executables)
{
    if (!executables || kind != Kind::Binary)
        return kind;
    for (const char *extension : {".dll", ".bin", ".dat", ".pak"}) {
        if (endsWith(path, extension))
            return Kind::Executable;
    }
    return kind;
}

std::vector<PlannedFile> planFiles(std::uint64_t fixedBytes, bool executables)
{
    const auto &dirs = directories();
    Random rng(0xbe7c4u);
    std::vector<std::size_t> windowsDirs, importsDirs;
    int windowsWeight = 0, importsWeight = 0;
    for (std::size_t i = 0; i < dirs.size(); ++i) {
        if (dirs[i].path.rfind("imports/", 0) == 0) {
            importsDirs.push_back(i);
            importsWeight += dirs[i].weight;
        } else {
            windowsDirs.push_back(i);
            windowsWeight += dirs[i].weight;
        }
    }
    auto pickDir = [&](const std::vector<std::size_t> &pool, int totalWeight) {
        int r = static_cast<int>(rng.below(static_cast<std::size_t>(totalWeight)));
        for (const std::size_t i : pool) {
            r -= dirs[i].weight;
            if (r < 0)
                return i;
        }
        return pool.back();
    };

    // Three files are the demo's programs; the rest are made up.
    const std::size_t madeUp = kFileCount - 3;
    std::vector<PlannedFile> files;
    files.reserve(madeUp);
    for (std::size_t n = 0; n < madeUp; ++n) {
        const bool inImports = n < kImportsFileCount;
        const Directory &dir = dirs[inImports ? pickDir(importsDirs, importsWeight)
                                              : pickDir(windowsDirs, windowsWeight)];
        const Kind kind = fileKind(dir.kind, rng);
        char name[32];
        std::snprintf(name, sizeof name, "f%04zu", n);
        const std::string path = dir.path + name + extensionFor(kind, rng);
        files.push_back({path, kindInMix(kind, path, executables), plannedSize(rng)});
    }
    // Scale to the exact total; the rounding rest goes to the largest file.
    std::uint64_t planned = 0;
    for (const auto &f : files)
        planned += f.size;
    const double scale = static_cast<double>(kTotalBytes - fixedBytes) / static_cast<double>(planned);
    std::uint64_t scaled = 0;
    for (auto &f : files) {
        f.size = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(static_cast<double>(f.size) * scale));
        scaled += f.size;
    }
    auto largest = std::max_element(files.begin(), files.end(),
                                    [](const PlannedFile &a, const PlannedFile &b) { return a.size < b.size; });
    largest->size += (kTotalBytes - fixedBytes) - scaled;
    return files;
}

bool writeFile(const fs::path &path, const std::string &data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

int fail(const std::string &message)
{
    std::fprintf(stderr, "kdbench_payloadgen: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    bool executables = false;
    if (argc == 7 && std::string(argv[1]) == "--mix") {
        const std::string mix = argv[2];
        if (mix != "reference" && mix != "executables")
            return fail("unknown mix " + mix);
        executables = mix == "executables";
        argv += 2;
        argc -= 2;
    }
    if (argc != 5) {
        std::fprintf(stderr, "usage: kdbench_payloadgen [--mix reference|executables] <out dir> <uninstall.exe> "
                             "<Lumenhall.exe> <LumenhallLauncher.exe>\n");
        return 2;
    }
    const fs::path out = argv[1];
    std::error_code error;
    if (fs::exists(out, error))
        return fail(out.string() + ": exists already; remove it first");

    const std::array<std::pair<fs::path, std::string>, 3> programs = {{
        {argv[2], "uninstall.exe"},
        {argv[3], "Windows/Lumenhall.exe"},
        {argv[4], "Windows/LumenhallLauncher.exe"},
    }};
    std::uint64_t fixedBytes = 0;
    for (const auto &program : programs) {
        const auto size = fs::file_size(program.first, error);
        if (error)
            return fail(program.first.string() + ": " + error.message());
        fixedBytes += size;
    }
    if (fixedBytes >= kTotalBytes / 2)
        return fail("the programs take up more than half of the payload");

    int maxDepth = 0;
    for (const auto &dir : directories()) {
        maxDepth = std::max(maxDepth, depthOf(dir.path));
        if (!fs::create_directories(out / dir.path, error) && error)
            return fail((out / dir.path).string() + ": " + error.message());
    }
    if (maxDepth > kMaxDepth)
        return fail("directory tree deeper than allowed");
    for (const auto &program : programs) {
        if (!fs::copy_file(program.first, out / program.second, error))
            return fail((out / program.second).string() + ": " + error.message());
    }

    const std::vector<PlannedFile> files = planFiles(fixedBytes, executables);
    std::uint64_t written = fixedBytes;
    std::array<std::uint64_t, 4> bytesByKind{};
    std::uint64_t seed = 1;
    for (const auto &file : files) {
        if (!writeFile(out / file.path, content(file.kind, file.size, seed++)))
            return fail((out / file.path).string() + ": cannot be written");
        written += file.size;
        bytesByKind[static_cast<std::size_t>(file.kind)] += file.size;
    }
    std::printf("directories %zu\nfiles %zu\nbytes %llu\ncode-like bytes %llu\ntext bytes %llu\n"
                "incompressible bytes %llu\nexecutable-like bytes %llu\ndeepest directory level %d\n",
                directories().size(), files.size() + programs.size(),
                static_cast<unsigned long long>(written),
                static_cast<unsigned long long>(bytesByKind[0]),
                static_cast<unsigned long long>(bytesByKind[1]),
                static_cast<unsigned long long>(bytesByKind[2]),
                static_cast<unsigned long long>(bytesByKind[3]), maxDepth);
    return written == kTotalBytes ? 0 : fail("total size differs from the plan");
}
