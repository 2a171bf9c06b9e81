#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace tarn::test
{

// Creates a new, empty folder under the system's temporary folder and
// returns its path. The name is made and the folder created in one step
// (mkdtemp), so test programs that run side by side never share one: a name
// picked as "not yet there" and created afterwards could be picked by two.
inline std::string makeScratchFolder (const std::string& prefix)
{
    auto pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp (pattern.data()) == nullptr)
        throw std::runtime_error ("cannot create a scratch folder " + pattern);
    return pattern;
}

} // namespace tarn::test
