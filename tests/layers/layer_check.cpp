// Checks the include structure of the source tree against the declared
// layers (layers.txt beside this file): every project include points to the
// same layer or one below, core layers include no GL-side header, no files
// include each other round a circle, and each top-level folder holds one
// layer (so a file's folder tells what it may include). Prints each offending include as
// file:line and exits 1; exits 0 when the tree keeps the order.
//
// Usage: lumora_layer_check SOURCE_ROOT LAYERS_FILE

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The position in the vector returned by readLayers is the layer's height: index 0 is the lowest,
// and a file may include only from its own index or a smaller one.
struct Layer {
    std::string name;
    bool core = false;
    std::vector<std::string> prefixes;
};

struct Include {
    std::string target;  // as written between the quotes or angle brackets
    bool quoted = false;
    int line = 0;
};

// Reads one layer per line as name, kind and path prefixes, the lowest layer first, since main
// compares the indices. Blank lines, lines starting with # and lines with fewer than two words are
// skipped. A kind other than "core" leaves core false. A file that cannot be opened gives an empty
// list, which main turns into exit code 2.
std::vector<Layer> readLayers(const std::string& path)
{
    std::vector<Layer> layers;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        Layer layer;
        std::string kind, prefix;
        if (!(words >> layer.name >> kind))
            continue;
        layer.core = kind == "core";
        while (words >> prefix)
            layer.prefixes.push_back(prefix);
        layers.push_back(layer);
    }
    return layers;
}

// Index of the layer whose longest prefix matches path, or -1.
int layerOf(const std::vector<Layer>& layers, const std::string& path)
{
    // The longest match lets a subfolder belong to another layer than its parent: with prefixes
    // "render/" (7) and "render/gl/" (10), "render/gl/View.cpp" goes to the second. Prefixes are
    // compared as plain text, so the final slash matters. On equal length the earlier layer wins.
    int best = -1;
    size_t bestLength = 0;
    for (size_t i = 0; i < layers.size(); ++i)
        for (const std::string& prefix : layers[i].prefixes)
            if (path.compare(0, prefix.size(), prefix) == 0 && prefix.size() > bestLength) {
                best = int(i);
                bestLength = prefix.size();
            }
    return best;
}

// Scans the text without preprocessing, so an include counts whichever conditional branch it
// stands in. An include whose name comes from a macro has no quote or bracket and is skipped.
std::vector<Include> readIncludes(const fs::path& file)
{
    std::vector<Include> includes;
    std::ifstream in(file);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        size_t hash = line.find_first_not_of(" \t");
        if (hash == std::string::npos || line.compare(hash, 8, "#include") != 0)
            continue;
        size_t open = line.find_first_of("\"<", hash + 8);
        if (open == std::string::npos)
            continue;
        char closing = line[open] == '"' ? '"' : '>';
        size_t close = line.find(closing, open + 1);
        if (close == std::string::npos)
            continue;
        includes.push_back({line.substr(open + 1, close - open - 1), closing == '"', number});
    }
    return includes;
}

bool isGlSideHeader(const std::string& target)
{
    static const char* prefixes[] = {"GL/", "IL/", "imgui", "backends/imgui"};
    for (const char* prefix : prefixes)
        if (target.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// A header and its source are one unit: "render/CastRay".
std::string unitOf(const std::string& path)
{
    // Without a dot rfind gives npos and substr keeps the whole path.
    return path.substr(0, path.rfind('.'));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: lumora_layer_check SOURCE_ROOT LAYERS_FILE\n";
        return 2;
    }
    const fs::path root = argv[1];
    const std::vector<Layer> layers = readLayers(argv[2]);
    if (layers.empty()) {
        std::cerr << argv[2] << ": no layers declared\n";
        return 2;
    }

    std::vector<std::string> files;
    for (const Layer& layer : layers)
        for (const std::string& prefix : layer.prefixes) {
            fs::path folder = root / fs::path(prefix).parent_path();
            if (!fs::is_directory(folder))
                continue;
            for (const auto& entry : fs::recursive_directory_iterator(folder)) {
                std::string ext = entry.path().extension().string();
                if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp"))
                    continue;
                files.push_back(fs::relative(entry.path(), root).generic_string());
            }
        }
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());

    int faults = 0;
    // Folders: a layer is named by whole folders, and a folder holds one layer.
    for (const Layer& layer : layers)
        for (const std::string& prefix : layer.prefixes)
            if (prefix.empty() || prefix.back() != '/') {
                std::cout << argv[2] << ": the " << layer.name << " layer is declared by \"" << prefix
                          << "\", which is not a folder\n";
                ++faults;
            }
    std::map<std::string, std::set<std::string>> layersOfFolder;
    for (const std::string& file : files) {
        int layer = layerOf(layers, file);
        if (layer >= 0)
            layersOfFolder[file.substr(0, file.find('/'))].insert(layers[size_t(layer)].name);
    }
    for (const auto& [folder, names] : layersOfFolder)
        if (names.size() > 1) {
            std::cout << folder << "/ holds files of " << names.size() << " layers:";
            for (const std::string& name : names)
                std::cout << " " << name;
            std::cout << "\n";
            ++faults;
        }

    std::map<std::string, std::set<std::string>> unitEdges;
    for (const std::string& file : files) {
        int from = layerOf(layers, file);
        if (from < 0)
            continue;
        for (const Include& include : readIncludes(root / file)) {
            if (!include.quoted) {
                if (layers[size_t(from)].core && isGlSideHeader(include.target)) {
                    std::cout << file << ":" << include.line << ": the " << layers[size_t(from)].name
                              << " layer is GL-free but includes <" << include.target << ">\n";
                    ++faults;
                }
                continue;
            }
            std::string target = include.target;
            if (!fs::exists(root / target)) {
                // Written relative to the including file's folder.
                fs::path beside = fs::path(file).parent_path() / target;
                if (!fs::exists(root / beside))
                    continue;  // not a file of this tree
                target = beside.lexically_normal().generic_string();
            }
            int to = layerOf(layers, target);
            if (to < 0)
                continue;
            if (to > from) {
                std::cout << file << ":" << include.line << ": the " << layers[size_t(from)].name
                          << " layer includes " << target << " of the " << layers[size_t(to)].name
                          << " layer above it\n";
                ++faults;
            }
            if (unitOf(target) != unitOf(file))
                unitEdges[unitOf(file)].insert(unitOf(target));
        }
    }

    // Circles: strongly connected components of more than one unit (Tarjan).
    std::map<std::string, int> index, low;
    std::set<std::string> onStack;
    std::vector<std::string> stack;
    int counter = 0;
    std::function<void(const std::string&)> visit = [&](const std::string& unit) {
        index[unit] = low[unit] = counter++;
        stack.push_back(unit);
        onStack.insert(unit);
        for (const std::string& next : unitEdges[unit]) {
            if (!index.count(next)) {
                visit(next);
                low[unit] = std::min(low[unit], low[next]);
            } else if (onStack.count(next)) {
                low[unit] = std::min(low[unit], index[next]);
            }
        }
        if (low[unit] != index[unit])
            return;
        std::vector<std::string> component;
        std::string member;
        do {
            member = stack.back();
            stack.pop_back();
            onStack.erase(member);
            component.push_back(member);
        } while (member != unit);
        if (component.size() > 1) {
            std::sort(component.begin(), component.end());
            std::cout << "files that include each other round a circle:";
            for (const std::string& m : component)
                std::cout << " " << m;
            std::cout << "\n";
            ++faults;
        }
    };
    std::vector<std::string> units;
    for (const auto& edge : unitEdges)
        units.push_back(edge.first);
    for (const std::string& unit : units)
        if (!index.count(unit))
            visit(unit);

    if (faults != 0) {
        std::cout << faults << " include(s) break the declared layers (" << argv[2] << ")\n";
        return 1;
    }
    std::cout << files.size() << " files keep the declared layers\n";
    return 0;
}
