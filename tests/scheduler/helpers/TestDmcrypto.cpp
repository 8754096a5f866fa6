// A stand-in for the outside TVPI decryption component: XORs the file in place with the key; refuses a
// call whose parameter or key is not the editor's, and an empty file.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "KivoExport.h"
#include "TimerbookStrings.h"

KIVO_EXPORT int read_tvpi_encrypted(const char* path, uint32_t param, const char* key, int keyLength) {
    if (path == nullptr || key == nullptr || param != TVPI_DECRYPT_PARAM ||
        keyLength != TVPI_DECRYPT_KEY_LENGTH ||
        std::strncmp(key, TVPI_DECRYPT_KEY, TVPI_DECRYPT_KEY_LENGTH) != 0)
        return 2;
    std::string data;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) return 1;
        std::ostringstream s;
        s << in.rdbuf();
        data = s.str();
    }
    // Nothing to decrypt: the component's failure.
    if (data.empty()) return 1;
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(data[i] ^ key[i % keyLength]);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    return out ? 0 : 1;
}
