#include <gtest/gtest.h>

#include <cctype>

#include "net/address.h"

namespace xl {
namespace {

struct AddressCase {
    const char* address;
    const char* host;
    long port;
    const char* path;
    const char* url;  // empty: the address cannot be requested
};

// Test names: the address with everything but letters and digits as "_".
std::string Printable(std::string_view text) {
    std::string out;
    for (const char c : text) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}

void PrintTo(const AddressCase& c, std::ostream* os) {
    *os << Printable(c.address);
}

class AddressSplit : public testing::TestWithParam<AddressCase> {};

TEST_P(AddressSplit, GivesHostPortPathAndUrl) {
    const auto& c = GetParam();
    EXPECT_EQ(AddressHost(c.address), c.host);
    EXPECT_EQ(AddressPort(c.address), c.port);
    EXPECT_EQ(AddressPath(c.address), c.path);
    EXPECT_EQ(RequestUrl(c.address), c.url);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, AddressSplit,
    testing::Values(
        AddressCase{"http://h:8080/a/b?c=1", "h", 8080, "/a/b?c=1", "http://h:8080/a/b?c=1"},
        AddressCase{"HTTP://WwW.Example.COM/X", "www.example.com", 80, "/X",
                    "http://www.example.com:80/X"},
        AddressCase{"example.com/p?q", "example.com", 80, "/p?q", "http://example.com:80/p?q"},
        AddressCase{"http://h", "h", 80, "/", "http://h:80/"},
        AddressCase{"http://h?q=1", "h", 80, "/", "http://h:80/"},
        AddressCase{"http://h:81?q=1", "h", 81, "/", "http://h:81/"},
        AddressCase{"http://h?q=1/p", "h", 80, "/p", "http://h:80/p"},
        // An empty or non-numeric port is 0: the default port, left out of the URL.
        AddressCase{"http://h:/a", "h", 0, "/a", "http://h/a"},
        AddressCase{"http://h:x/a", "h", 0, "/a", "http://h/a"},
        AddressCase{"h:12/x", "h", 12, "/x", "http://h:12/x"},
        // The secure scheme is not understood: its host part is the word https.
        AddressCase{"https://h/x", "https", 0, "//h/x", "http://https//h/x"},
        // CP936 text and blanks in the path travel percent-encoded.
        AddressCase{"http://h/a b/\xb0\xa1?k=\"<>\"", "h", 80, "/a b/\xb0\xa1?k=\"<>\"",
                    "http://h:80/a%20b/%B0%A1?k=%22%3C%3E%22"},
        // Not requestable: no host, a host that is no host name, a port out of range, and a line
        // break that would end the Referer line early.
        AddressCase{"/only/path", "", 80, "/only/path", ""},
        AddressCase{"http://us@er/x", "us@er", 80, "/x", ""},
        AddressCase{"http://h:70000/x", "h", 65536, "/x", ""},
        AddressCase{"http://h/x\r\nEvil: 1", "h", 80, "/x\r\nEvil: 1", ""}));

}  // namespace
}  // namespace xl
