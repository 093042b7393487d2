#pragma once
// Reading the matting photographs with their trimaps and ground truth (test
// and benchmark fixtures, read in place), and scoring an alpha against them.
//
// The PNG files are decoded by the tests' PNG reader (tests/support/pngio.h).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/pngio.h"

namespace mattingdata {

struct Photo {
    std::string name;               // "GT02"
    int width = 0, height = 0;
    std::vector<std::uint8_t> bgra;  // 32-bit pixels: blue, green, red, 255
    std::vector<std::uint8_t> trimap;
    std::vector<std::uint8_t> truth;
};

struct Score {
    double sad = 0;  // sum |alpha - truth| / 1000 over the unknown pixels, alpha in 0..1
    double mse = 0;  // mean (alpha - truth)^2 over the same pixels
    long unknown = 0;
};

struct Reference {
    double sad = 0, mse = 0, seconds = 0;
    long unknown = 0;
};

inline std::string root()
{
    std::string path = ZV_SHARED_DATA_DIR;   // appended in place: GCC 12 misreads operator+ on a temporary
    path += "/matting";
    return path;
}

// Decodes a PNG to 8-bit samples with `channels` 1 (grey) or 3 (RGB).
inline bool readImage(const std::string& path, int channels, int& w, int& h, std::vector<std::uint8_t>& out)
{
    zvtest::Image8 img;
    if (!zvtest::readPng(path, channels, img))
        return false;
    w = img.width;
    h = img.height;
    out = std::move(img.pixels);
    return true;
}

// The photographs present, in name order.
inline std::vector<std::string> photoNames()
{
    std::vector<std::string> names;
    DIR* d = opendir((root() + "/input").c_str());
    if (!d)
        return names;
    while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n.size() > 4 && n.substr(n.size() - 4) == ".png")
            names.push_back(n.substr(0, n.size() - 4));
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// Loads a photo with trimap set 1 or 2.
inline bool loadPhoto(const std::string& name, int trimapSet, Photo& p)
{
    p.name = name;
    std::vector<std::uint8_t> rgb;
    int tw = 0, th = 0, gw = 0, gh = 0;
    const auto photoPath = [&](const std::string& folder) {
        std::string path = root();
        path += '/';
        path += folder;
        path += '/';
        path += name;
        path += ".png";
        return path;
    };
    if (!readImage(photoPath("input"), 3, p.width, p.height, rgb))
        return false;
    if (!readImage(photoPath("trimap" + std::to_string(trimapSet)), 1, tw, th, p.trimap))
        return false;
    if (!readImage(photoPath("gt"), 1, gw, gh, p.truth))
        return false;
    if (tw != p.width || th != p.height || gw != p.width || gh != p.height)
        return false;
    p.bgra.resize((size_t)p.width * p.height * 4);
    for (size_t i = 0; i < (size_t)p.width * p.height; ++i) {
        p.bgra[4 * i] = rgb[3 * i + 2];
        p.bgra[4 * i + 1] = rgb[3 * i + 1];
        p.bgra[4 * i + 2] = rgb[3 * i];
        p.bgra[4 * i + 3] = 255;
    }
    return true;
}

// Scores alpha over the pixels the trimap leaves unknown.
inline Score score(const std::vector<std::uint8_t>& alpha, const Photo& p)
{
    Score s;
    double sum = 0, sq = 0;
    for (size_t i = 0; i < p.trimap.size(); ++i) {
        if (p.trimap[i] == 0 || p.trimap[i] == 255)
            continue;
        const double d = alpha[i] / 255.0 - p.truth[i] / 255.0;
        sum += d < 0 ? -d : d;
        sq += d * d;
        ++s.unknown;
    }
    s.sad = sum / 1000.0;
    s.mse = s.unknown ? sq / s.unknown : 0;
    return s;
}

// Reference figures from the fixtures' README table, keyed by "GT02/1".
inline std::map<std::string, Reference> referenceFigures()
{
    std::map<std::string, Reference> refs;
    std::ifstream in(root() + "/README.md");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("| GT", 0) != 0)
            continue;
        std::stringstream ss(line);
        std::string cell;
        std::vector<std::string> cells;
        while (std::getline(ss, cell, '|')) {
            const size_t a = cell.find_first_not_of(' '), b = cell.find_last_not_of(' ');
            if (a != std::string::npos)
                cells.push_back(cell.substr(a, b - a + 1));
        }
        if (cells.size() < 6)
            continue;
        Reference r;
        r.unknown = std::stol(cells[2]);
        r.sad = std::stod(cells[3]);
        r.mse = std::stod(cells[4]);
        r.seconds = std::stod(cells[5]);
        refs[cells[0] + "/" + cells[1]] = r;
    }
    return refs;
}

} // namespace mattingdata
