/*
 * Finds scene children and writes line breaks and spaces into a text buffer; a null parent or
 * empty name gives null.
 */
#include "ui/UICGTools.h"

#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"

engine::Transform* UICGTools::FindChild(const engine::Transform* parent, std::string_view childName) {
  if (!parent || childName.empty()) return nullptr;
  engine::SceneObject* found = parent->gameObject().Find(childName);
  return found ? &found->transform() : nullptr;
}

void UICGTools::AppendNewLine(TextWriter& sw, int lineCount, int appendSpaceCount) {
  for (int i = 0; i < lineCount; ++i) sw.Write(kNewLine);
  AppendSpace(sw, appendSpaceCount);
}

void UICGTools::AppendSpace(TextWriter& sw, int spaceCount) {
  // The guard keeps a negative count from becoming a huge size_t in the cast.
  if (spaceCount > 0) sw.Write(std::string(static_cast<size_t>(spaceCount), ' '));
}
