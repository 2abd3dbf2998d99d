# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Sourced by the checks that drive the window from the keyboard, as a user without a mouse
# would. From where the focus starts (the first character's box), along the tab order that
# ui/uMain.cpp sets: back past "Váha priority" and the 40 priority boxes to "Vše", every
# character ticked; back past "Nic", the list, the three groups' buttons and the count to
# "Generovat"; on to "Uložit", whose save dialog comes up. The focused window takes the keys.
press_all_generate_save() {
    xdotool key --repeat 42 shift+Tab key space \
        key --repeat 8 shift+Tab key space \
        key Tab space
}
