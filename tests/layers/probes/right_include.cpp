// Compiled with the form's include roots only: the settings below it are in
// reach.
#include "settings/codec.hpp"
#include "draw/text.hpp"
#include "form/form_state.hpp"

int main() { return pagerid::max_address == 2097151 ? 0 : 1; }
