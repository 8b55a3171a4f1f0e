// Build-time packer: turns a built page folder and a PNG icon into a C++ source
// holding the asset table (brotli streams, 22-bit window), the script hashes
// and the decoded RGBA icon.
//
//   orvex_pack_assets PAGE_DIR ICON_PNG OUT_CPP
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <png.h>

namespace orvex::config {

namespace fs = std::filesystem;

namespace {

bool read_all(const fs::path& p, std::string& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return static_cast<bool>(in) || in.eof();
}

std::string brotli(const std::string& plain) {
    std::size_t cap = BrotliEncoderMaxCompressedSize(plain.size());
    if (cap < 64) cap = 64;
    std::string out(cap, '\0');
    std::size_t size = cap;
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, plain.size(),
                               reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data())))
        return {};
    out.resize(size);
    return out;
}

// "'sha256-<standard base64 with padding>'"
std::string csp_hash(std::string_view bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
    std::string b64(4 * ((len + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), md, static_cast<int>(len));
    b64.resize(static_cast<std::size_t>(n));
    return "'sha256-" + b64 + "'";
}

std::string lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The bodies of the inline <script> elements of a document (those without src).
std::vector<std::string> inline_scripts(const std::string& html) {
    std::vector<std::string> out;
    const std::string low = lower(html);
    std::size_t pos = 0;
    while ((pos = low.find("<script", pos)) != std::string::npos) {
        std::size_t after = pos + 7;
        if (after >= low.size()) break;
        char c = low[after];
        if (c != '>' && c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '/' && c != '\f') {
            pos = after;
            continue;
        }
        std::size_t tag_end = low.find('>', after);
        if (tag_end == std::string::npos) break;
        std::string attrs = low.substr(after, tag_end - after);
        bool has_src = false;
        for (std::size_t s = attrs.find("src"); s != std::string::npos; s = attrs.find("src", s + 3)) {
            bool word_start = s == 0 || std::strchr(" \t\n\r\f/", attrs[s - 1]);
            std::size_t e = s + 3;
            while (e < attrs.size() && std::strchr(" \t\n\r\f", attrs[e])) ++e;
            if (word_start && (e >= attrs.size() || attrs[e] == '=' || attrs[e] == '/' || attrs[e] == ' ')) {
                has_src = true;
                break;
            }
        }
        std::size_t close = low.find("</script", tag_end + 1);
        if (close == std::string::npos) close = low.size();
        if (!has_src) out.push_back(html.substr(tag_end + 1, close - tag_end - 1));
        pos = close;
    }
    return out;
}

bool decode_png(const fs::path& p, int& w, int& h, std::vector<std::uint8_t>& rgba, std::string& err) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, p.c_str())) {
        err = img.message;
        return false;
    }
    img.format = PNG_FORMAT_RGBA;  // 8-bit, straight alpha
    rgba.assign(PNG_IMAGE_SIZE(img), 0);
    if (!png_image_finish_read(&img, nullptr, rgba.data(), 0, nullptr)) {
        err = img.message;
        png_image_free(&img);
        return false;
    }
    w = static_cast<int>(img.width);
    h = static_cast<int>(img.height);
    return true;
}

std::string cpp_string(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

void byte_array(std::ostream& o, const std::string& name, std::string_view bytes) {
    o << "alignas(8) const std::uint8_t " << name << "[] = {";
    if (bytes.empty()) o << "0";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 24 == 0) o << "\n ";
        o << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
    }
    o << "};\n";
}

}  // namespace

}  // namespace orvex::config

using namespace orvex::config;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: orvex_pack_assets PAGE_DIR ICON_PNG OUT_CPP\n";
        return 2;
    }
    const fs::path dir = argv[1], icon = argv[2], out_path = argv[3];

    struct File {
        std::string key, plain, packed;
    };
    std::vector<File> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        File f;
        f.key = "/" + it->path().lexically_relative(dir).generic_string();
        if (!read_all(it->path(), f.plain)) {
            std::cerr << "orvex_pack_assets: cannot read " << it->path() << "\n";
            return 1;
        }
        f.packed = brotli(f.plain);
        if (f.packed.empty()) {
            std::cerr << "orvex_pack_assets: cannot compress " << it->path() << "\n";
            return 1;
        }
        files.push_back(std::move(f));
    }
    if (ec) {
        std::cerr << "orvex_pack_assets: cannot read the page folder " << dir << ": " << ec.message() << "\n";
        return 1;
    }
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });
    if (std::none_of(files.begin(), files.end(), [](const File& f) { return f.key == "/index.html"; })) {
        std::cerr << "orvex_pack_assets: " << dir << " has no index.html\n";
        return 1;
    }

    int iw = 0, ih = 0;
    std::vector<std::uint8_t> rgba;
    std::string err;
    if (!decode_png(icon, iw, ih, rgba, err)) {
        std::cerr << "orvex_pack_assets: cannot decode the icon " << icon << ": " << err << "\n";
        return 1;
    }

    std::ostringstream o;
    o << "// Generated by orvex_pack_assets from the page build folder; do not edit.\n"
         "#include \"asset_table.hpp\"\n\nnamespace orvex::config::assets::detail {\nnamespace {\n\n";
    for (std::size_t i = 0; i < files.size(); ++i) byte_array(o, "d" + std::to_string(i), files[i].packed);
    byte_array(o, "icon", std::string_view(reinterpret_cast<const char*>(rgba.data()), rgba.size()));

    o << "\nconst Entry entries[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i)
        o << "    {" << cpp_string(files[i].key) << ", d" << i << ", " << files[i].packed.size() << "},  // "
          << files[i].plain.size() << " plain bytes\n";
    o << "};\n\n";

    // Module script first, then the other scripts: the order the page's policy lists them.
    std::vector<const File*> scripts;
    for (const auto& f : files)
        if (f.key.ends_with(".js")) scripts.push_back(&f);
    std::stable_sort(scripts.begin(), scripts.end(), [](const File* a, const File* b) {
        return a->key.starts_with("/assets/") && !b->key.starts_with("/assets/");
    });
    o << "const Hash global[] = {\n";
    for (const auto* f : scripts)
        o << "    {HashKind::script, " << cpp_string(csp_hash(f->plain)) << "},  // " << f->key << "\n";
    if (scripts.empty()) o << "    {HashKind::script, \"\"},\n";
    o << "};\n\n";

    std::vector<std::pair<std::string, std::size_t>> docs;
    std::size_t n = 0;
    for (const auto& f : files) {
        if (!f.key.ends_with(".html")) continue;
        auto bodies = inline_scripts(f.plain);
        std::string name = "doc" + std::to_string(n++);
        o << "const Hash " << name << "[] = {\n";
        for (const auto& b : bodies) o << "    {HashKind::script, " << cpp_string(csp_hash(b)) << "},\n";
        if (bodies.empty()) o << "    {HashKind::script, \"\"},\n";
        o << "};\n";
        docs.emplace_back(f.key, bodies.size());
    }
    o << "\nconst DocumentHashes documents[] = {\n";
    for (std::size_t i = 0; i < docs.size(); ++i)
        o << "    {" << cpp_string(docs[i].first) << ", {doc" << i << ", " << docs[i].second << "}},\n";
    o << "};\n\n}  // namespace\n\nconst Table& builtin() {\n"
         "    static const Table t{entries, {global, "
      << scripts.size() << "}, documents, " << iw << ", " << ih << ", {icon, " << rgba.size()
      << "}};\n    return t;\n}\n\n}  // namespace orvex::config::assets::detail\n";

    // Unchanged output keeps its time stamp, so nothing recompiles.
    std::string text = o.str(), old;
    if (read_all(out_path, old) && old == text) return 0;
    std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
        std::cerr << "orvex_pack_assets: cannot write " << out_path << "\n";
        return 1;
    }
    return 0;
}
