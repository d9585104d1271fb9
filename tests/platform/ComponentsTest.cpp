// vcl50 components and string lists: ownership, names, and the list's indexing.
#include "ExpectThrow.h"
#include "vcl/Classes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// A component that writes its name into a log when it goes, so a test sees who freed what and
// in which order.
class Probe : public vcl::TComponent {
public:
    // The log is held by reference, so it must outlive the probe; the tests declare Freed before
    // the Form or block that frees into it.
    Probe(vcl::TComponent* AOwner, std::string AName, std::vector<std::string>& Log)
        : TComponent(AOwner), FLog(Log) {
        SetName(std::move(AName));
    }
    // Name() can still be read here because the base part is destroyed only after this body has
    // run.
    ~Probe() override { FLog.push_back(Name()); }

private:
    std::vector<std::string>& FLog;
};

} // namespace

// ---- TComponent -------------------------------------------------------------------------------

TEST(Component, OwnerFreesWhatItOwnsNested) {
    // Declared outside the block, so it can be read after Form has gone.
    std::vector<std::string> Freed;
    {
        vcl::TComponent Form(nullptr);
        auto* A = new Probe(&Form, "A", Freed); // owned by Form
        new Probe(&Form, "B", Freed);
        // A is the owner here, so Form's count stays at 2 and A's own count is 1.
        new Probe(A, "A1", Freed);
        EXPECT_EQ(A->Owner(), &Form);
        ASSERT_EQ(Form.ComponentCount(), 2);
        EXPECT_EQ(Form.Components(0), A);
        EXPECT_EQ(Form.Components(1)->Name(), "B");
        EXPECT_EQ(A->ComponentCount(), 1);
        EXPECT_TRUE(Freed.empty());
    }
    // Sorting leaves the order of freeing open, while a component freed twice would still show as
    // an extra entry.
    std::sort(Freed.begin(), Freed.end());
    EXPECT_EQ(Freed, (std::vector<std::string>{"A", "A1", "B"})) << "each freed exactly once";
}

TEST(Component, FreedFirstItLeavesItsOwner) {
    std::vector<std::string> Freed;
    vcl::TComponent Form(nullptr);
    // Both the unique_ptr and Form hold this component, so it must leave Form when it is deleted,
    // or Form would delete it again at the end of the test.
    auto Owned = std::make_unique<Probe>(&Form, "Early", Freed);
    new Probe(&Form, "Late", Freed);
    ASSERT_EQ(Form.ComponentCount(), 2);
    Owned.reset();
    ASSERT_EQ(Form.ComponentCount(), 1);
    // Late was at index 1 and moves down to 0, so no gap stays where Early was.
    EXPECT_EQ(Form.Components(0)->Name(), "Late");
    EXPECT_EQ(Form.FindComponent("Early"), nullptr);
    EXPECT_EQ(Freed, std::vector<std::string>{"Early"});
}

TEST(Component, WithoutOwnerBelongsToItsMaker) {
    std::vector<std::string> Freed;
    {
        Probe Alone(nullptr, "Alone", Freed);
        EXPECT_EQ(Alone.Owner(), nullptr);
        EXPECT_EQ(Alone.ComponentCount(), 0);
    }
    EXPECT_EQ(Freed, std::vector<std::string>{"Alone"});
}

TEST(Component, FindComponentIgnoresAsciiCase) {
    std::vector<std::string> Freed;
    vcl::TComponent Form(nullptr);
    auto* Parser = new Probe(&Form, "HTMLParser1", Freed);
    auto* Button = new Probe(&Form, "btnUpdate", Freed);
    EXPECT_EQ(Form.FindComponent("htmlparser1"), Parser);
    EXPECT_EQ(Form.FindComponent("BTNUPDATE"), Button);
    // One letter short of btnUpdate: the whole name has to match, not just its beginning.
    EXPECT_EQ(Form.FindComponent("btnUpdat"), nullptr);
    EXPECT_EQ(Form.FindComponent(""), nullptr);
}

TEST(Component, InsertAndRemoveMoveOwnership) {
    std::vector<std::string> Freed;
    // Lives outside the block, so that it is still there to be checked after Form is gone.
    auto Kept = std::make_unique<Probe>(nullptr, "Kept", Freed);
    {
        vcl::TComponent Form(nullptr);
        auto* Taken = new Probe(nullptr, "Taken", Freed);
        Form.InsertComponent(Taken); // Form owns it now
        Form.InsertComponent(Kept.get());
        EXPECT_EQ(Taken->Owner(), &Form);
        ASSERT_EQ(Form.ComponentCount(), 2);
        // Removing gives up ownership without freeing. Left in, Kept would be deleted by Form and
        // then once more by the unique_ptr.
        Form.RemoveComponent(Kept.get());
        EXPECT_EQ(Kept->Owner(), nullptr);
        EXPECT_EQ(Form.ComponentCount(), 1);
    }
    // Form's end freed only what it still owned; Kept joins the log at its own reset.
    EXPECT_EQ(Freed, std::vector<std::string>{"Taken"});
    Kept.reset();
    EXPECT_EQ(Freed, (std::vector<std::string>{"Taken", "Kept"}));
}

TEST(Component, NameAndTag) {
    vcl::TComponent C(nullptr);
    EXPECT_EQ(C.Name(), "");
    EXPECT_EQ(C.Tag(), 0);
    C.SetName("memOut");
    C.SetTag(-7);
    EXPECT_EQ(C.Name(), "memOut");
    EXPECT_EQ(C.Tag(), -7);
}

// ---- TStringList ------------------------------------------------------------------------------

TEST(StringList, KeepsOrderDuplicatesAndBytes) {
    vcl::TStringList L;
    EXPECT_EQ(L.Count(), 0);
    // Add returns the new string's index. The second "b" gets 2, so equal strings are not merged,
    // and "a" staying at 1 shows that nothing is sorted.
    EXPECT_EQ(L.Add("b"), 0);
    EXPECT_EQ(L.Add("a"), 1);
    EXPECT_EQ(L.Add("b"), 2);
    // The s suffix keeps all three bytes; a plain literal would end at the 0 byte and give "x".
    std::string Moved = "x\0y"s;
    EXPECT_EQ(L.Add(std::move(Moved)), 3);
    EXPECT_EQ(L.Add(""), 4);
    // Fatal on purpose: the loop runs to Count() and would read past Expected if the list held
    // more than five strings.
    ASSERT_EQ(L.Count(), 5);
    const std::vector<std::string> Expected = {"b", "a", "b", "x\0y"s, ""};
    for (int I = 0; I < L.Count(); ++I) {
        EXPECT_EQ(L.Strings(I), Expected[static_cast<std::size_t>(I)]);
        EXPECT_EQ(L.Get(I), Expected[static_cast<std::size_t>(I)]);
    }
    L.Clear();
    EXPECT_EQ(L.Count(), 0);
    EXPECT_EQ(L.Add("again"), 0);
}

TEST(StringList, IndexOutsideRaises) {
    vcl::TStringList L;
    EXPECT_THROW_MSG((void)L.Strings(0), vcl::EStringListError, "List index out of bounds (0)");
    L.Add("only");
    // With one string only index 0 is valid: -1 lies just below, 1 is the first past the end, 100
    // is far outside.
    for (int Bad : {-1, 1, 100}) {
        // The error names the index.
        const std::string Outside = "List index out of bounds (" + std::to_string(Bad) + ")";
        EXPECT_THROW_MSG((void)L.Strings(Bad), vcl::EStringListError, Outside);
        EXPECT_THROW_MSG((void)L.Get(Bad), vcl::EStringListError, Outside);
    }
}

// Used through the abstract base, as the parser uses it.
TEST(StringList, WorksThroughTStrings) {
    vcl::TStringList L;
    vcl::TStrings& S = L;
    S.Add("href=x");
    S.Add("nowrap");
    EXPECT_EQ(S.Count(), 2);
    EXPECT_EQ(S.Strings(1), "nowrap");
    S.Clear();
    // S is a reference to L, so clearing through the base must empty the list itself.
    EXPECT_EQ(L.Count(), 0);
}
