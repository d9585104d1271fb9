/*
 * Holds the palette's pages and the component classes on them, as plain pointers to descriptions
 * that live in the packages. A batch is checked as a whole before it is added, and a class name
 * may occur once across all pages. A hook installed at start-up takes a module's classes out when
 * UnloadPackage removes it.
 */
#include "vcl/Palette.h"

#include "vcl/Packages.h"

#include <algorithm>

namespace vcl {

namespace {

std::vector<TPalettePage>& Pages() {
    static std::vector<TPalettePage> List;
    return List;
}

// A module's classes leave the palette before its code and data do.
void RemoveModuleClasses(HMODULE Module) {
    auto& List = Pages();
    for (TPalettePage& Page : List)
        std::erase_if(Page.Classes, [&](TComponentClass C) { return FindHInstance(C) == Module; });
    std::erase_if(List, [](const TPalettePage& Page) { return Page.Classes.empty(); });
}

// The comma expression exists for its call, which installs the hook during static initialisation.
[[maybe_unused]] const bool UnloadHooked = (AddModuleUnloadProc(&RemoveModuleClasses), true);

} // namespace

void RegisterComponents(std::string_view Page, std::span<const TComponentClass> Classes) {
    if (Page.empty())
        throw EComponentError("Cannot register components on a palette page without a name");
    // All classes are checked before the list is touched, so one bad class leaves the palette
    // unchanged.
    for (std::size_t I = 0; I < Classes.size(); ++I) {
        TComponentClass C = Classes[I];
        if (!C)
            throw EComponentError("Cannot register a null class on palette page " +
                                  std::string(Page));
        if (!C->NewInstance || !InheritsFrom(*C, TypeInfo::TComponent))
            throw EComponentError("Cannot register " + std::string(C->Name) + " on palette page " +
                                  std::string(Page) + ": it is not a component class");
        // FindPaletteClass cannot see the batch's own earlier classes, so they are compared here:
        // A, B, A fails at index 2.
        bool Twice =
            std::any_of(Classes.begin(), Classes.begin() + static_cast<std::ptrdiff_t>(I),
                        [&](TComponentClass D) { return CompareText(D->Name, C->Name) == 0; });
        if (TComponentClass Held = FindPaletteClass(C->Name); Held || Twice)
            throw EComponentError("Cannot register " + std::string(C->Name) + " on palette page " +
                                  std::string(Page) +
                                  ": a component class of that name is already registered");
    }
    auto& List = Pages();
    auto It = std::find_if(List.begin(), List.end(),
                           [&](const TPalettePage& P) { return CompareText(P.Name, Page) == 0; });
    if (It == List.end()) {
        List.push_back(TPalettePage{std::string(Page), {}});
        // The push may have moved the pages, so the iterator is taken anew.
        It = List.end() - 1;
    }
    It->Classes.insert(It->Classes.end(), Classes.begin(), Classes.end());
}

void RegisterComponents(std::string_view Page, std::initializer_list<TComponentClass> Classes) {
    RegisterComponents(Page, std::span<const TComponentClass>(Classes.begin(), Classes.size()));
}

std::vector<TPalettePage> GetPalettePages() {
    // A copy, but its class pointers still die with their package.
    return Pages();
}

TComponentClass FindPaletteClass(std::string_view ClassName) noexcept {
    for (const TPalettePage& Page : Pages())
        for (TComponentClass C : Page.Classes)
            if (CompareText(C->Name, ClassName) == 0)
                return C;
    return nullptr;
}

} // namespace vcl
