#pragma once
// The catalogue file "xitongbiao.txt": lines of fields split at "|", read as code page 936.
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue_entry.h"
#include "platform/api/codec.h"

namespace qw {

inline constexpr const char* kCatalogueFileName = "xitongbiao.txt";

// Splits one line at "|": blanks, CR and LF before a field are skipped; a quote opens a
// stretch up to the same quote in which "|" does not split (the quotes stay); empty
// fields are dropped; double-byte characters are stepped over whole.
std::vector<std::string> SplitFields(const std::string& line);

// Lines end at CR, LF or CR LF; a break at the very end starts no further line.
std::vector<std::string> SplitCatalogueLines(const std::string& text);

// The entry of one line's fields, numbered 200 + position.
CatalogueEntry EntryFromFields(const std::vector<std::string>& fields, int number);

// Every non-empty line of the text in order; nullopt when the text has no line at all.
std::optional<std::vector<CatalogueEntry>> ParseCatalogue(const std::string& text);

// True when field 2 was not "no" in any letter case.
bool IsDownloadable(const CatalogueEntry& entry);
bool IsWebAddress(const std::string& url);

// Why an entry cannot be downloaded; checked on the entry's UTF-8 texts.
enum class EntryRefusal { None, NotDownloadable, BadAddress, BadFileName, BadHash, MissingHash };
// The file name becomes a path in SystemDir and a part of the job's batch line: only a
// plain name is taken (no folder, drive, "..", device name or character the line refuses).
EntryRefusal CheckEntry(TextCodec& codec, const CatalogueEntry& entry);
const char* RefusalText(EntryRefusal refusal);

// The entry's texts from code page 936 to UTF-8; a text that is not valid code page 936
// keeps its ASCII and shows "?" for the rest.
CatalogueEntry EntryToUtf8(TextCodec& codec, const CatalogueEntry& entry);

}  // namespace qw
