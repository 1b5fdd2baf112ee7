// The resources of one shipped program, named on the command line: a version resource of an
// application that names its maker, and an application manifest that asks for asInvoker and
// for nothing else.
//   resources_tests PROGRAM.exe [GoogleTest options]
// A manifest can change much more than the rights a program runs with (a compatibility
// section changes what GetVersionEx reports, for instance), so the manifest must hold the
// execution level request alone.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

std::string g_program;

std::string FileName(const std::string& path)
{
    const size_t at = path.find_last_of("\\/");
    return at == std::string::npos ? path : path.substr(at + 1);
}

// One element of the manifest: its name (without a namespace prefix), where it stands (the
// names of the elements that enclose it, joined by "/") and its attributes.
struct Element {
    std::string name;
    std::string path;
    std::map<std::string, std::string> attributes;
};

std::string LocalName(const std::string& name)
{
    const size_t colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsNameChar(char c)
{
    return c != '\0' && !IsSpace(c) && c != '/' && c != '>' && c != '=';
}

// The elements of `xml` in document order. Declarations, comments and text are skipped; a
// tag that cannot be read, or a closing tag that does not match, adds a failure.
std::vector<Element> ReadElements(const std::string& xml)
{
    std::vector<Element> elements;
    std::vector<std::string> open;
    size_t at = 0;
    while ((at = xml.find('<', at)) != std::string::npos) {
        if (xml.compare(at, 4, "<!--") == 0) {
            at = xml.find("-->", at);
            continue;
        }
        if (xml.compare(at, 2, "<?") == 0 || xml.compare(at, 2, "<!") == 0) {
            at = xml.find('>', at);
            continue;
        }
        ++at;
        const bool closing = xml[at] == '/';
        if (closing)
            ++at;
        const size_t nameStart = at;
        while (at < xml.size() && IsNameChar(xml[at]))
            ++at;
        const std::string name = LocalName(xml.substr(nameStart, at - nameStart));
        if (name.empty()) {
            ADD_FAILURE() << "a tag without a name at offset " << nameStart;
            return elements;
        }
        if (closing) {
            if (open.empty() || open.back() != name) {
                ADD_FAILURE() << "</" << name << "> closes no open element of that name";
                return elements;
            }
            open.pop_back();
            at = xml.find('>', at);
            continue;
        }
        Element element;
        element.name = name;
        for (const std::string& outer : open)
            element.path += outer + "/";
        element.path += name;
        // Attributes up to the end of the tag.
        for (;;) {
            while (at < xml.size() && IsSpace(xml[at]))
                ++at;
            if (at >= xml.size()) {
                ADD_FAILURE() << "<" << name << " is never ended";
                return elements;
            }
            if (xml[at] == '>') {
                open.push_back(name);
                break;
            }
            if (xml.compare(at, 2, "/>") == 0)
                break;
            const size_t attrStart = at;
            while (at < xml.size() && IsNameChar(xml[at]))
                ++at;
            const std::string attribute = xml.substr(attrStart, at - attrStart);
            if (attribute.empty() || at + 1 >= xml.size() || xml[at] != '=' ||
                (xml[at + 1] != '"' && xml[at + 1] != '\'')) {
                ADD_FAILURE() << "cannot read an attribute of <" << name << ">";
                return elements;
            }
            const char quote = xml[at + 1];
            const size_t valueEnd = xml.find(quote, at + 2);
            if (valueEnd == std::string::npos) {
                ADD_FAILURE() << "an attribute of <" << name << "> is never ended";
                return elements;
            }
            element.attributes[attribute] = xml.substr(at + 2, valueEnd - at - 2);
            at = valueEnd + 1;
        }
        elements.push_back(element);
    }
    if (!open.empty())
        ADD_FAILURE() << "<" << open.back() << "> is never closed";
    return elements;
}

std::string Joined(const std::set<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

TEST(ShippedProgram, CarriesAVersionResourceOfAnApplication)
{
    const std::string& file = g_program;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(file.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version resource in " << file;
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoA(file.c_str(), 0, size, block.data()));
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&info), &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(info->dwSignature, 0xFEEF04BDu);
    EXPECT_NE(info->dwFileVersionMS | info->dwFileVersionLS, 0u) << "no file version";
    EXPECT_EQ(info->dwFileType, static_cast<DWORD>(VFT_APP));

    char* description = nullptr;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904b0\\FileDescription",
                               reinterpret_cast<void**>(&description), &length));
    EXPECT_GT(std::string(description).size(), 0u) << "an empty FileDescription";
    char* original = nullptr;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904b0\\OriginalFilename",
                               reinterpret_cast<void**>(&original), &length));
    EXPECT_EQ(std::string(original), FileName(file));
    // The maker, the same in every program of the kit.
    char* company = nullptr;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904b0\\CompanyName",
                               reinterpret_cast<void**>(&company), &length))
        << "no CompanyName";
    EXPECT_EQ(std::string(company), "Orbenda");
}

TEST(ShippedProgram, ManifestAsksForAsInvokerAlone)
{
    HMODULE module = LoadLibraryExA(g_program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << "cannot load " << g_program << ", error " << GetLastError();
    // RT_MANIFEST, CREATEPROCESS_MANIFEST_RESOURCE_ID: the manifest Windows reads at start.
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    if (found == nullptr) {
        FreeLibrary(module);
        FAIL() << "no application manifest (resource 1 of type 24)";
    }
    const char* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
    const std::string manifest(data, SizeofResource(module, found));
    FreeLibrary(module);

    EXPECT_EQ(manifest.find("requireAdministrator"), std::string::npos) << manifest;
    EXPECT_EQ(manifest.find("highestAvailable"), std::string::npos) << manifest;

    const std::vector<Element> elements = ReadElements(manifest);
    std::set<std::string> names;
    for (const Element& element : elements)
        names.insert(element.name);
    const std::set<std::string> expected = {"assembly", "trustInfo", "security",
                                            "requestedPrivileges", "requestedExecutionLevel"};
    EXPECT_EQ(Joined(names), Joined(expected)) << manifest;

    std::vector<const Element*> levels;
    for (const Element& element : elements)
        if (element.name == "requestedExecutionLevel")
            levels.push_back(&element);
    ASSERT_EQ(levels.size(), 1u) << "requestedExecutionLevel elements:\n" << manifest;
    const Element& level = *levels[0];
    // Anywhere else Windows does not read it.
    EXPECT_EQ(level.path,
              "assembly/trustInfo/security/requestedPrivileges/requestedExecutionLevel");
    const std::map<std::string, std::string> attributes = {{"level", "asInvoker"},
                                                           {"uiAccess", "false"}};
    EXPECT_EQ(level.attributes, attributes) << manifest;
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: resources_tests PROGRAM.exe [GoogleTest options]\n");
        return 2;
    }
    g_program = argv[1];
    return RUN_ALL_TESTS();
}
