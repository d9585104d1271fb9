// Type information of the platform's own classes, which every component inherits.
#include "vcl/TypInfo.h"
#include "vcl/Classes.h"

#include "ExpectThrow.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Checks TComponent's type information with no package loaded: its ancestry, access to Name and
// Tag by property name, and what a form would store. The test creates a component without an
// owner, changes one property at a time and calls StoredNames after each change. StoredNames turns
// the runtime's list into strings in the same order.
std::vector<std::string> StoredNames(const vcl::TComponent& C) {
    std::vector<std::string> Names;
    for (const vcl::TPropInfo* P : vcl::GetStoredProps(C, vcl::TypeInfo::TComponent))
        Names.emplace_back(P->Name);
    return Names;
}

TEST(TypInfo, TComponentPublishesNameAndTagAndStoresOnlyAChangedTag) {
    const vcl::TClassTypeInfo& Class = vcl::TypeInfo::TComponent;
    EXPECT_TRUE(vcl::InheritsFrom(Class, vcl::TypeInfo::TObject));
    EXPECT_FALSE(vcl::InheritsFrom(vcl::TypeInfo::TObject, Class));

    // Without an owner the creator holds the component through a unique_ptr, which frees it when
    // the test ends.
    std::unique_ptr<vcl::TComponent> C = vcl::CreateComponent(Class);
    ASSERT_NE(C, nullptr);
    EXPECT_EQ(C->Owner(), nullptr);
    EXPECT_TRUE(StoredNames(*C).empty());

    vcl::SetStrProp(*C, Class, "name", "Form1"); // names compare without regard to case
    EXPECT_EQ(C->Name(), "Form1");
    EXPECT_EQ(vcl::GetStrProp(*C, Class, "Name"), "Form1");
    EXPECT_TRUE(StoredNames(*C).empty()); // a form writes the name in the object's header

    vcl::SetOrdProp(*C, Class, "Tag", -7);
    EXPECT_EQ(C->Tag(), -7);
    EXPECT_EQ(vcl::GetPropText(*C, Class, vcl::GetPropInfo(Class, "Tag")), "-7");
    // Name has been changed as well, yet Tag alone is listed.
    EXPECT_EQ(StoredNames(*C), std::vector<std::string>{"Tag"});

    EXPECT_THROW_MSG(vcl::SetStrProp(*C, Class, "Tag", "x"), vcl::EPropertyError,
                     "Property TComponent.Tag of type Integer is not a string");
    EXPECT_THROW_MSG(vcl::CreateComponent(vcl::TypeInfo::TObject), vcl::EClassError,
                     "Cannot create a TObject: it is not a component class");
}

} // namespace
