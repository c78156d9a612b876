# Names that the programs and the desktop entry share, each written once here. C++ code
# reads them from the generated header corvana/product.hpp (target corvana_product).
set(CORVANA_PRODUCT_NAME "Corvana智能客服座席端")
set(CORVANA_PRODUCT_DESCRIPTION "Corvana智能客服 - PC 座席端")
# The desktop program's application id: its single-instance key, notification identity, data
# directory, desktop entry and icon name.
set(CORVANA_DESK_APP_ID cn.corvana.Desk)
# The origin on which the desktop program serves the web build; the server lets it call the API.
set(CORVANA_LOCAL_SCHEME corvana)
set(CORVANA_LOCAL_ORIGIN ${CORVANA_LOCAL_SCHEME}://localhost)

configure_file(${CMAKE_CURRENT_LIST_DIR}/product.hpp.in ${CMAKE_BINARY_DIR}/generated/corvana/product.hpp @ONLY)
add_library(corvana_product INTERFACE)
target_include_directories(corvana_product INTERFACE ${CMAKE_BINARY_DIR}/generated)
