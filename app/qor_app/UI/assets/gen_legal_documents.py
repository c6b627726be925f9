#!/usr/bin/env python3
"""Writes the documents the legal links open, one for every file name the
lookup table needs, under <Resources>/Legal:

- the privacy statement (English and Japanese): what the application records,
  where it keeps it and what leaves the computer;
- the open-source notice: the libraries the application uses and their licences;
- the licence page of every language code: this build carries no licence
  agreement of its own, which the page says plainly.

Everything said here is what the application does; keep it so when the
behaviour changes (the analytics journal, the preference file's
UpdateServerHost, the projector-log upload)."""
import html
import os
import sys

EULA_CODES = ("ja en ar az be bg ca cs da de el es et fa fi fr he hr hu id it kk ko lt lv mk mn ms nl no "
              "pl pt ro ru sc sk sl sr sv sw tc th tk tr uk uz vi").split()

STYLE = ("body{font-family:'Noto Sans','Noto Sans CJK JP',sans-serif;max-width:46em;margin:2em auto;"
         "padding:0 1em;line-height:1.55;color:#363535}h1{font-size:1.5em}h2{font-size:1.15em;margin-top:1.6em}"
         "code{background:#ECF1FF;padding:0 .25em}table{border-collapse:collapse}"
         "td,th{border:1px solid #C0C0C0;padding:.3em .6em;text-align:left;vertical-align:top}")

# Where the application keeps what it records (the XDG defaults; the
# variables move them).
SETTINGS = "~/.config/com.corvane.projector.lumora/preferences.json"
SUPPORT = "~/.local/share/com.corvane.projector.lumora/"
JOURNAL = SUPPORT + "analytics.jsonl"
UPLOAD_PREFERENCES = "~/Library/Preferences/com.corvane.projector.Apps.plist"


def document(language, title, body):
    return ("<!DOCTYPE html>\n<html lang=\"{lang}\"><head><meta charset=\"utf-8\">"
            "<meta name=\"viewport\" content=\"width=device-width\"><title>{t}</title>"
            "<style>{s}</style></head>\n<body>\n<h1>{t}</h1>\n{b}</body></html>\n"
            ).format(lang=language, t=html.escape(title), s=STYLE, b=body)


def code(text):
    return "<code>" + html.escape(text) + "</code>"


PRIVACY_EN = f"""<p>This page says what this application records, where it keeps it and what it sends
off this computer. It describes the application as built; no other terms are added here.</p>

<h2>Kept on this computer</h2>
<ul>
<li>Your settings (among them the save folder and your answer to the usage survey) in {code(SETTINGS)}.</li>
<li>The connection history (the projectors' names, nicknames and addresses), the history of the tags you
typed and of the projectors' wireless networks, in {code(SUPPORT)}.</li>
<li>Drawings saved from the projected screen, in the save folder you chose.</li>
</ul>
<p>These files stay on this computer. Removing the application's folders removes them.</p>

<h2>The usage survey: a local journal</h2>
<p>Only while you allow the usage survey (first-run pages, or later in the settings), the application
writes a line of text for each screen you open and for some actions into {code(JOURNAL)}: the connection
method used, the number of attempts and failures, how long a connection lasted, the projector's model, the
maker and model of this computer, the settings chosen, the length (not the text) of a tag or a nickname,
and the score you give in the satisfaction question. No addresses, folder paths, tag or nickname texts,
screen pictures or drawings are written to it.</p>
<p>The journal is at most about 2 MiB: at 1 MiB it is moved to {code(JOURNAL + ".1")} and a new one is
started. <strong>The application does not send the journal anywhere.</strong> Declining the survey stops the
recording; delete the files to remove what was recorded.</p>

<h2>What leaves this computer</h2>
<ul>
<li>To the projector you connect to: what the connection needs, and your screen's picture and sound
while you share them.</li>
<li>Projector logs: when an update-server host is set, the application uploads the logs it reads from a
connected projector (its status, events and configuration), with a random identifier of this installation (kept in
{code(UPLOAD_PREFERENCES)}) and the language setting, <strong>to that host only</strong>. The host is the text
of the key {code("UpdateServerHost")} in that preference file (the environment variable
{code("LUMORA_UPDATE_SERVER_HOST")} takes its place when set). <strong>No host is set unless you set one: then
nothing is uploaded.</strong></li>
</ul>
<p>The application sends nothing else over the network.</p>
"""

PRIVACY_JA = f"""<p>このページでは、このアプリケーションが何を記録し、どこに保存し、何をこのコンピューターの外へ送るかを説明します。
ビルドされたアプリケーションの動作そのものを記載しており、ほかの条件は加えていません。</p>

<h2>このコンピューターに保存されるもの</h2>
<ul>
<li>設定（保存先フォルダー、利用状況調査への回答を含む）: {code(SETTINGS)}</li>
<li>接続履歴（プロジェクターの名前、ニックネーム、アドレス）、入力したタグの履歴、プロジェクターの無線ネットワークの履歴: {code(SUPPORT)}</li>
<li>投写画面から保存した描画: 選択した保存先フォルダー</li>
</ul>
<p>これらのファイルはこのコンピューターから出ません。アプリケーションのフォルダーを削除すると消えます。</p>

<h2>利用状況調査: ローカルの記録ファイル</h2>
<p>利用状況調査を許可している間だけ、アプリケーションは開いた画面と一部の操作ごとに1行のテキストを {code(JOURNAL)} に書き込みます。
内容は、使った接続方法、試行と失敗の回数、接続の長さ、プロジェクターの機種、このコンピューターのメーカーと機種、選んだ設定、
タグやニックネームの文字数（文字そのものではありません）、満足度の質問への点数です。
アドレス、フォルダーのパス、タグやニックネームの文字、画面の画像、描画は書き込みません。</p>
<p>記録ファイルは最大で約2 MiBです。1 MiBに達すると {code(JOURNAL + ".1")} に移され、新しいファイルが始まります。
<strong>アプリケーションはこの記録をどこにも送信しません。</strong>調査を許可しないと記録は止まります。記録を消すにはファイルを削除してください。</p>

<h2>このコンピューターの外へ送られるもの</h2>
<ul>
<li>接続したプロジェクターへ: 接続に必要な情報と、共有している間の画面の画像と音声。</li>
<li>プロジェクターのログ: アップデートサーバーのホストが設定されている場合に限り、接続したプロジェクターから読み取ったログ（状態、イベント、設定）を、
このインストールのランダムな識別子（{code(UPLOAD_PREFERENCES)} に保存）と言語設定とともに、<strong>そのホストにだけ</strong>送信します。
ホストはこの設定ファイルのキー {code("UpdateServerHost")} の値です（環境変数 {code("LUMORA_UPDATE_SERVER_HOST")} が設定されていればそちらが優先されます）。
<strong>ご自身で設定しない限りホストはなく、何も送信されません。</strong></li>
</ul>
<p>これ以外に、アプリケーションがネットワークへ送るものはありません。</p>
"""

# (component, what it does here, licence, Debian package or where it comes from)
COMPONENTS = [
    ("Qt 6 (Core, Gui, Widgets, Svg, DBus)", "windows, pictures, texts", "GNU LGPL 3", "qt6-base, qt6-svg"),
    ("QCoro", "asynchronous tasks", "MIT", "qcoro-qt6"),
    ("GLib, GIO", "system services", "GNU LGPL 2.1 or later", "glib2.0"),
    ("GStreamer and its plug-ins, libnice", "sound and picture streams", "GNU LGPL 2.1 or later",
     "gstreamer1.0, gst-plugins-base1.0, gst-plugins-good1.0, gst-plugins-bad1.0, libnice"),
    ("libswscale (FFmpeg)", "picture scaling", "GNU LGPL 2.1 or later", "ffmpeg"),
    ("libjpeg-turbo", "picture coding", "IJG, BSD 3-clause, zlib", "libjpeg-turbo"),
    ("PulseAudio client library", "sound", "GNU LGPL 2.1 or later", "pulseaudio"),
    ("libsamplerate", "sound rate conversion", "BSD 2-clause", "libsamplerate"),
    ("libsecret", "the keychain", "GNU LGPL 2.1 or later", "libsecret"),
    ("libudev", "device events", "GNU LGPL 2.1 or later", "systemd"),
    ("libplist", "property lists", "GNU LGPL 2.1 or later", "libplist"),
    ("OpenSSL", "encryption", "Apache 2.0", "openssl"),
    ("libcurl", "the log upload", "curl licence (MIT-style)", "curl"),
    ("oneTBB", "parallel work", "Apache 2.0", "onetbb"),
    ("zlib", "compression", "zlib licence", "zlib"),
    ("libzip, libdeflate", "archives", "BSD 3-clause; MIT", "libzip, libdeflate"),
    ("pugixml", "XML", "MIT", "pugixml"),
    ("libpng", "PNG pictures", "libpng licence", "libpng1.6"),
    ("JavaScriptCore (WebKitGTK)", "the drawing converter's scripts", "GNU LGPL 2.1, BSD 2-clause", "webkit2gtk"),
    ("X11 client libraries (libX11, libxcb, Xext, Xdamage, Xfixes, Xrandr, Xtst)", "screen capture and input",
     "MIT/X11", "libx11, libxcb, libxext, libxdamage, libxfixes, libxrandr, libxtst"),
    ("PptxGenJS 4.0.1", "presentation files (bundled script)", "MIT", "npm, in Resources/packages"),
    ("JSZip 3.10.1", "presentation files (bundled script)", "MIT or GNU GPL 3 or later (used under MIT)",
     "npm, in Resources/packages"),
]


def oss_body():
    rows = "".join("<tr><td>{}</td><td>{}</td><td>{}</td><td>{}</td></tr>\n".format(
        *(html.escape(field) for field in component)) for component in COMPONENTS)
    return ("<p>This application uses the open-source software below. The libraries come from the operating "
            "system's packages; the full licence text and copyright notices of each are installed with the package "
            "in " + code("/usr/share/doc/<package>/copyright") + ". The bundled scripts carry their licence in "
            "their own files.</p>\n<table><tr><th>Software</th><th>Used for</th><th>Licence</th>"
            "<th>Package</th></tr>\n" + rows + "</table>\n")


def licence_body(code_name):
    return ("<p>This build of the application comes with no software licence agreement of its own. "
            "The terms under which you may use it are those of the party that gave it to you; ask them. "
            "The open-source software it uses keeps its own licences: see the open-source notice.</p>\n"
            "<p>Language: " + html.escape(code_name) + ". No translation of this page is installed.</p>\n")


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: gen_legal_documents.py <Legal folder>\n")
        return 2
    root = sys.argv[1]
    for code_name in EULA_CODES:
        write(os.path.join(root, "EULA", "EULA_%s.html" % code_name),
              document("en", "Software licence", licence_body(code_name)))
    write(os.path.join(root, "OSS_License", "OSS_LICENSES.html"),
          document("en", "Open-source software", oss_body()))
    write(os.path.join(root, "Privacy_Policy", "PrivacyStatement_en.html"),
          document("en", "Privacy Statement", PRIVACY_EN))
    write(os.path.join(root, "Privacy_Policy", "PrivacyStatement_ja.html"),
          document("ja", "プライバシーステートメント", PRIVACY_JA))
    return 0


if __name__ == "__main__":
    sys.exit(main())
