// Helpers for generating code text: line breaks and indentation on a text writer, and direct
// child lookup by name or slash-separated path.
#pragma once

#include <string>
#include <string_view>

namespace engine {
class Transform;
}

// A text being written piece by piece (scripts create one, write, then read it out).
class TextWriter {
 public:
  void Write(std::string_view text) { text_.append(text); }
  const std::string& ToString() const { return text_; }

 private:
  std::string text_;
};

class UICGTools {
 public:
  static constexpr std::string_view kNewLine = "\n";

  // The child at `childName` (a name or a slash-separated path) below `parent`; null for none.
  static engine::Transform* FindChild(const engine::Transform* parent, std::string_view childName);
  // `lineCount` line breaks, then `appendSpaceCount` spaces (counts of zero or less write nothing).
  static void AppendNewLine(TextWriter& sw, int lineCount, int appendSpaceCount);
  static void AppendSpace(TextWriter& sw, int spaceCount);
};
