// Makes a benchmark's member files in the current directory, with "filelst.txt" (CR LF) and
// "names.txt" (LF, for tar): bench_make_members A|B|C|D|S|N<count>
//   A: 64 members of 16 MiB    B: 65,534 members of 100 bytes
//   C: 1,000 members from 0 bytes to 4 MiB (sizes spread evenly on a log scale)
//   D: 20,000 members of 100 bytes
//   S: 1 member of 1 MiB       N<count>: <count> members of 100 bytes (memory over counts)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_make_members A|B|C|D|S|N<count>\n");
    return 2;
  }
  const std::string set = argv[1];
  std::vector<std::size_t> sizes;
  std::mt19937_64 random(20261220);
  if (set == "A")
    sizes.assign(64, 16u << 20);
  else if (set == "B")
    sizes.assign(65534, 100);
  else if (set == "D")
    sizes.assign(20000, 100);
  else if (set == "S")
    sizes.assign(1, 1u << 20);
  else if (set.size() > 1 && set[0] == 'N')
    sizes.assign(std::stoul(set.substr(1)), 100);
  else if (set == "C") {
    for (int i = 0; i < 1000; ++i) {
      const double r = std::uniform_real_distribution<double>(0.0, 1.0)(random);
      sizes.push_back(i % 50 == 0 ? 0 : static_cast<std::size_t>(std::pow(4.0 * 1024 * 1024, r)));
    }
  } else {
    std::fprintf(stderr, "unknown set %s\n", set.c_str());
    return 2;
  }
  std::FILE* list = std::fopen("filelst.txt", "wb");
  std::FILE* names = std::fopen("names.txt", "wb");
  std::vector<std::uint64_t> block(1 << 16);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "M%05zu.SHP", i);
    std::fprintf(list, "%s\r\n", name);
    std::fprintf(names, "%s\n", name);
    std::FILE* out = std::fopen(name, "wb");
    for (std::size_t left = sizes[i]; left > 0;) {
      for (auto& word : block) word = random();
      const std::size_t n = std::min(left, block.size() * sizeof block[0]);
      std::fwrite(block.data(), 1, n, out);
      left -= n;
    }
    std::fclose(out);
  }
  std::fclose(list);
  std::fclose(names);
  return 0;
}
