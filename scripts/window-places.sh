# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the checks that drive the window with the mouse: the middles of its buttons, in
# pixels from the window's top-left corner, as ui/uMain.ui lays it out at 100 %.
place_all=(480 44)        # "Vše": every character ticked
place_generate=(377 268)  # "Generovat"
place_save=(481 268)      # "Uložit"
