"""End-to-end cases of where the keyboard focus goes when the control that had it
goes away, pressed with real keys in the launcher: Play's "Install version"
switches to Versions onto the release to install, and removing the last
installed version hands the focus to the releases. The engine's own accessible
names of the buttons repeated per row are read through WebDriver."""

from cases_local import install_stub
from cases_page import launched, section, write_profile
from harness import TestFailure, check, check_equal, wait_for

TAB = "\ue004"
ENTER = "\ue007"


def focused(user, element):
    return user.app.js("return document.activeElement === arguments[0]", element)


def tab_to(user, element, limit=40):
    """Presses Tab until the element has the focus, as a keyboard user reaches it."""
    for _ in range(limit):
        user.session.press_keys(TAB)
        if focused(user, element):
            return
    active = user.app.js("const a = document.activeElement; return a && a.outerHTML.slice(0, 160)")
    raise TestFailure(f"{limit} Tabs did not reach the control; the focus is on {active!r}")


def focus_install_version(binary):
    """Enter on Play's "Install version" lands on the release's Install in Versions
    (not on the page, where the next key starts over), and Enter there installs it."""

    def prepare(folders):
        # Both fixed profiles name the release's version, so nothing installs by itself.
        for name in ("Black", "White"):
            write_profile(folders, name, "0.2.9")

    with launched(binary, prepare) as (user, folders, info):
        tag = info["release"]["tag"]
        main = user.main()
        # Play has its release list (the notes show): Versions starts with its rows.
        user.find("heading", contains="What's new in orvex", within=main, timeout=30)
        tab_to(user, user.find("button", "Install version", within=main))
        user.session.press_keys(ENTER)
        user.find("h1", "Versions", within=user.main())

        row = user.row("any", f"Orvex {tag}", within=section(user, "Releases"))
        install = user.find("button", f"Install Orvex {tag}", within=row)
        wait_for(lambda: focused(user, install), 10, "the focus on the release's Install")
        check_equal(user.session.computed_label(install), f"Install Orvex {tag}", "the engine's name of Install")

        user.session.press_keys(ENTER)
        user.find("any", "Installed", within=row, timeout=30)
        user.toast("Installed.")
        remove = user.find("button", "Remove orvex 0.2.9", within=section(user, "Installed"))
        check_equal(user.session.computed_label(remove), "Remove orvex 0.2.9", "the engine's name of Remove")


def focus_remove_last_version(binary):
    """Enter on the only installed version's Remove removes it and leaves the focus
    on the releases' first control, not on the page."""

    def prepare(folders):
        install_stub(folders, "0.2.9")

    with launched(binary, prepare) as (user, folders, _):
        user.navigate("Versions")
        installed = section(user, "Installed")
        remove = user.find("button", "Remove orvex 0.2.9", within=installed)
        tab_to(user, remove)
        user.session.press_keys(ENTER)
        user.wait_text("None", within=installed)

        refresh = user.find("button", "Refresh", within=section(user, "Releases", exact=False), timeout=30)
        wait_for(lambda: focused(user, refresh), 15, "the focus on the releases' Refresh")
        # The next Tab goes on into the releases.
        user.session.press_keys(TAB)
        label = user.session.computed_label(user.session.active_element())
        check(label.startswith("Install "), f"the Tab after Refresh reached {label!r}")


CASES = {
    "focus_install_version": (focus_install_version, True),
    "focus_remove_last_version": (focus_remove_last_version, True),
}
