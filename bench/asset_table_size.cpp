// Prints the embedded asset table's size: what the programs carry and what it inflates to.
#include "corvana/assets.hpp"

#include <iostream>

int main() {
    std::size_t compressed = 0;
    std::size_t raw = 0;
    const auto table = corvana::assets::embedded_table();
    for (const auto& entry : table) {
        compressed += entry.compressed.size();
        raw += entry.size;
    }
    std::cout << "entries: " << table.size() << ", compressed: " << compressed << " bytes, raw: " << raw
              << " bytes (" << (raw == 0 ? 0 : compressed * 100 / raw) << "%)\n";
}
