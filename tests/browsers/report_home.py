"""A home whose report has something in each section, hostile titles and addresses among it."""

import os
import pathlib
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "crash"))

from homes import FIRST, SECOND, Home, child, folder, leaf, root_with, write  # noqa: E402

# Run by a page that takes a title or an address for markup, or runs an address.
ALARM = "window.alarm=1"
HOSTILE = (
    f"</script><script>{ALARM}</script>",
    f"</style><script>{ALARM}</script>",
    f"</title><script>{ALARM}</script>",
    f'"><img src=x onerror="{ALARM}">',
    f"'><svg onload={ALARM}>",
    f'" autofocus onfocus="{ALARM}" x="',
    f"<!--<script>{ALARM}//--><iframe srcdoc='<script>parent.alarm=1</script>'>",
    f"&lt;script&gt;{ALARM}&lt;/script&gt; &#60;b&#62; &copy;",
    "{{constructor.constructor('window.alarm=1')()}} ${window.alarm=1} {1} {2}",
    "invoice \u202egnp.exe \u2066isolated\u2069",
    "line\none\ttab \x00\x07\x1b[31m \x7f",
    "עברית اردو العربية",
    "\U0001f6b2 \u0301\u0301\u0301 \ufeff\u200d",
    "a" * 10_000,
    "wide 日本語 " * 100,
)
ADDRESSES = (
    f"javascript:{ALARM}",
    f"JaVaScRiPt:{ALARM}//%0a",
    f"\x01javascript:{ALARM}",
    f"data:text/html,<script>{ALARM}</script>",
    "vbscript:x",
    "file:///etc/passwd",
    f'https://quote.example.com/"><script>{ALARM}</script>',
    "https://user:secret@example.com/#\u202efragment",
    "https://example.com/" + "x" * 3_000,
)


def storable(text):
    """What a property list can hold."""
    return text.replace("\x00", "")


def bookmark(title, address):
    entry = leaf("x")
    entry.update(WebBookmarkUUID=f"UID {len(title)} {title[:40]} {address[:40]}", URLString=address,
                 URIDictionary={"title": title, "": address})
    return entry


def hostile_bookmarks():
    titles = [bookmark(storable(title), f"https://title{i}.example.com/") for i, title in enumerate(HOSTILE)]
    addresses = [bookmark(f"Address {i}", storable(address)) for i, address in enumerate(ADDRESSES)]
    return titles + addresses


def make_home(tools, path):
    """Its two clients have synced, edited one bookmark at once, and one has lost most of its file since."""
    home = Home(tools, path).make()
    hostile = folder("Hostile", hostile_bookmarks() + [folder(title, []) for title in map(storable, HOSTILE[:10])])
    for i, each in enumerate(hostile["Children"]):
        each["WebBookmarkUUID"] = f"UID hostile {i}"
    both = [folder("BookmarksBar", [leaf("Weather"), leaf("News")]), folder("Empty", []),
            folder("Reading", [leaf(f"Page {i}") for i in range(30)] + [folder("Inside", [leaf("Deep")])])]
    write(home.bookmarks(FIRST), root_with(both + [hostile]))
    home.must_sync(FIRST)
    write(home.bookmarks(SECOND), root_with([leaf("Second")]))
    home.must_sync(SECOND)
    for client, title in ((FIRST, "News of the first"), (SECOND, f"News <b onclick={ALARM}>")):
        root = home.root(client)
        child(child(root, "BookmarksBar"), "News")["URIDictionary"]["title"] = title
        write(home.bookmarks(client), root)
        home.must_sync(client)
    root = home.root(FIRST)
    child(root, "Reading")["Children"].append(bookmark("Weather again", "https://weather.example.com/"))
    write(home.bookmarks(FIRST), root)
    home.must_sync(FIRST)
    write(home.bookmarks(SECOND), root_with([leaf("All that is left")]))
    status, _ = home.sync(SECOND)
    if status == 0:
        raise AssertionError("a client that lost most of its file was not refused")
    return home


def make_page(tools, directory):
    """The path of the home's report, and the home."""
    home = make_home(tools, os.path.join(directory, "home"))
    page = os.path.join(directory, "report.html")
    status, output = home.control("report", page)
    if status != 0:
        raise AssertionError(output)
    return page, home


def make_large_page(tools, directory, folders, in_folder):
    """The path of the report of so many folders in a folder, each with so many bookmarks."""
    home = Home(tools, os.path.join(directory, "large")).make()
    lines = ["<DL><DT><H3>Shelf</H3><DL>"]
    for number in range(folders):
        lines += [f"<DT><H3>Folder {number}</H3><DL>"]
        lines += [f'<DT><A HREF="https://{number}.example.com/{each}">Page {number}.{each}</A>' for each in range(in_folder)]
        lines += ["</DL>"]
    bookmarks, page = pathlib.Path(directory, "large.html"), pathlib.Path(directory, "large-report.html")
    bookmarks.write_text("\n".join([*lines, "</DL></DL>"]), encoding="utf-8")
    for command in (("import", str(bookmarks)), ("report", str(page))):
        status, output = home.control(*command)
        if status != 0:
            raise AssertionError(output)
    return page
