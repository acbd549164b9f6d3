#pragma once

#include <exception>
#include <string>

/// The document library's error: the image file could not be linked to its package.
class DocumentLibraryError : public std::exception {
public:
    /// `code` is the system error number of the failed attribute write.
    static DocumentLibraryError linkFailed(int code) { return DocumentLibraryError(code); }
    int code() const { return m_code; }
    const char* what() const noexcept override { return m_what.c_str(); }

    friend bool operator==(const DocumentLibraryError& a, const DocumentLibraryError& b) { return a.m_code == b.m_code; }

private:
    explicit DocumentLibraryError(int code)
        : m_code(code)
        , m_what("DocumentLibraryError.linkFailed(" + std::to_string(code) + ")")
    {
    }
    int m_code;
    std::string m_what;
};
