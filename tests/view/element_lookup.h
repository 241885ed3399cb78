// Elements of a test document by id.
#pragma once

#include "render/view/document.h"

#include <gtest/gtest.h>

#include <string_view>

// The element with Id; a test failure (and null) when there is none.
inline TLumoraElement* ById(const TLumoraDocument& Doc, std::string_view Id) {
  TLumoraElement* e = Doc.GetElementById(Id);
  EXPECT_NE(e, nullptr) << Id;
  return e;
}
