// The component palette: the pages of component classes that packages register for a designer.
#pragma once

#include "vcl/NeedsCpp20.h"

#include "vcl/Export.h"
#include "vcl/SysUtils.h"
#include "vcl/TypInfo.h"

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vcl {

// A registration the palette refuses; the message names the page and the class.
class VCL_API EComponentError : public Exception {
public:
    using Exception::Exception;
};

// A component class reference, as registrations pass it.
using TComponentClass = const TClassTypeInfo*;

struct TPalettePage {
    std::string Name;
    std::vector<TComponentClass> Classes; // in registration order
};

// Puts Classes on the palette page Page, creating the page after the existing ones. Raises
// EComponentError for an empty page name, a null class, a class that is not a component class,
// or a class name that the palette already holds; nothing is registered then.
VCL_API void RegisterComponents(std::string_view Page, std::span<const TComponentClass> Classes);
VCL_API void RegisterComponents(std::string_view Page,
                                std::initializer_list<TComponentClass> Classes);

// The palette's pages in the order they were created, each with its classes. A page whose classes
// have all gone with their modules is gone too.
VCL_API std::vector<TPalettePage> GetPalettePages();
// The registered class of that name (compared without regard to ASCII case), or nullptr.
VCL_API TComponentClass FindPaletteClass(std::string_view ClassName) noexcept;

} // namespace vcl
