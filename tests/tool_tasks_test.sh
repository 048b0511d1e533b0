#!/bin/sh
# SPDX-License-Identifier: MIT
# Administrators' tasks in one call each, on files shaped like the
# system's own: a test on an element above the one edited (a polkit
# action's allow_active, a GSettings key's default, fontconfig's alias of
# serif), a test on an element's own text (the <dir> of ~/.fonts), a place
# to insert (fontconfig's <prefer>); then where add puts the new element
# (--before, --after, --first) and what set --create makes.
#   tool_tasks_test.sh PATH-TO-TAGTREE
. "$(dirname "$0")/support/tool_check.sh"

cat >polkit.xml <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE policyconfig PUBLIC "-//freedesktop//DTD PolicyKit Policy Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/PolicyKit/1/policyconfig.dtd">
<policyconfig>
  <action id="org.freedesktop.login1.power-off">
    <defaults>
      <allow_inactive>auth_admin_keep</allow_inactive>
      <allow_active>yes</allow_active>
    </defaults>
  </action>
  <action id="org.freedesktop.login1.reboot">
    <defaults>
      <allow_inactive>auth_admin_keep</allow_inactive>
      <allow_active>yes</allow_active>
    </defaults>
  </action>
</policyconfig>
XML
cat >schema.xml <<'XML'
<schemalist>
  <schema id="org.gnome.desktop.interface" path="/org/gnome/desktop/interface/">
    <key name="font-name" type="s">
      <default>'Cantarell 11'</default>
    </key>
    <key name="clock-format" type="s">
      <default>'24h'</default>
    </key>
  </schema>
</schemalist>
XML
cat >fonts.conf <<'XML'
<?xml version="1.0"?>
<fontconfig>
  <dir>/usr/share/fonts</dir>
  <dir>~/.fonts</dir>
  <alias>
    <family>sans-serif</family>
    <prefer><family>DejaVu Sans</family></prefer>
  </alias>
  <alias>
    <family>serif</family>
    <prefer>
      <family>DejaVu Serif</family>
      <family>Noto Serif</family>
    </prefer>
  </alias>
</fontconfig>
XML
reboot="//action[@id='org.freedesktop.login1.reboot']/defaults/allow_active"
serif="//alias[family='serif']/prefer"

echo "== tasks, each one call"
check "polkit: the reboot action's allow_active" 0 "yes\n" "" get polkit.xml "$reboot"
check "polkit: set it" 0 "" "" set-text polkit.xml "$reboot" auth_admin
check "polkit: only it changed" 0 "yes\nauth_admin\n" "" get --all polkit.xml //allow_active
check "GSettings: the key's default" 0 "'24h'\n" "" get schema.xml "//key[@name='clock-format']/default"
check "GSettings: set it" 0 "" "" set-text schema.xml "/schemalist/schema/key[@name='clock-format']/default" "'12h'"
check_file "GSettings: the file" schema.xml "<schemalist>
  <schema id=\"org.gnome.desktop.interface\" path=\"/org/gnome/desktop/interface/\">
    <key name=\"font-name\" type=\"s\">
      <default>'Cantarell 11'</default>
    </key>
    <key name=\"clock-format\" type=\"s\">
      <default>'12h'</default>
    </key>
  </schema>
</schemalist>\n"
check "fontconfig: serif's first choice" 0 "DejaVu Serif\n" "" get fonts.conf "$serif/family[1]"
check "fontconfig: a first choice before it" 0 "" "" add --first --text "Liberation Serif" fonts.conf "$serif" family
check "fontconfig: one before Noto Serif" 0 "" "" add --before "family[.='Noto Serif']" --text "Noto Serif Display" fonts.conf "$serif" family
check "fontconfig: one after the last" 0 "" "" add --after "family[last()]" --text "FreeSerif" fonts.conf "$serif" family
check "fontconfig: remove the dir of ~/.fonts" 0 "" "" rm fonts.conf "//dir[.='~/.fonts']"
check_file "fontconfig: the file" fonts.conf '<?xml version="1.0"?>
<fontconfig>
  <dir>/usr/share/fonts</dir>
  <alias>
    <family>sans-serif</family>
    <prefer><family>DejaVu Sans</family></prefer>
  </alias>
  <alias>
    <family>serif</family>
    <prefer>
      <family>Liberation Serif</family>
      <family>DejaVu Serif</family>
      <family>Noto Serif Display</family>
      <family>Noto Serif</family>
      <family>FreeSerif</family>
    </prefer>
  </alias>
</fontconfig>\n'
check "fontconfig: no dir of ~/.fonts left" 1 "" "no element //dir\\[\\.='~/\\.fonts'\\]" \
    rm fonts.conf "//dir[.='~/.fonts']"

echo "== the same as one script, under one lock"
cat >fonts.conf <<'XML'
<fontconfig>
  <dir>~/.fonts</dir>
  <alias>
    <family>serif</family>
    <prefer>
      <family>DejaVu Serif</family>
    </prefer>
  </alias>
</fontconfig>
XML
cat >tasks.script <<'SCRIPT'
rm "//dir[.='~/.fonts']"
add --first --text "Liberation Serif" "//alias[family='serif']/prefer" family
set-text --create "/fontconfig/cachedir" /var/cache/fontconfig
set --create "/fontconfig/match[@target='font']" target font
set --create "/fontconfig/match[@target='font']/edit[@name='antialias']" mode assign
SCRIPT
check "the script" 0 "" "" apply fonts.conf tasks.script
fonts_done='<fontconfig>
  <alias>
    <family>serif</family>
    <prefer>
      <family>Liberation Serif</family>
      <family>DejaVu Serif</family>
    </prefer>
  </alias>
  <cachedir>/var/cache/fontconfig</cachedir>
  <match target="font">
    <edit name="antialias" mode="assign"/>
  </match>
</fontconfig>\n'
check_file "its edits" fonts.conf "$fonts_done"
check "the script again: nothing to remove" 1 "" "tasks.script:1: .*no element //dir" \
    apply fonts.conf tasks.script
sed 1,2d tasks.script >again.script
check "the ensures again" 0 "" "" apply fonts.conf again.script
check_file "made once" fonts.conf "$fonts_done"

echo "== add: where the new element goes"
printf '<r>\n\t<a/>\n\t<b/>\n\t<c/>\n</r>\n' >tab.xml
printf '<r><a/><b/><b/></r>\n' >line.xml
printf '<r>\n  <p><x/><y/></p>\n  <p>\n    <y/>\n  </p>\n</r>\n' >two.xml
# place DESCRIPTION FILE EXPECTED-FORMAT ADD-ARGUMENT...: add -o - prints it.
place() {
    description=$1 file=$2 expected=$3
    shift 3
    check "$description" 0 "$expected" "" add "$@" -o - "$file" /r n
}
place "--first, indented as the first child" tab.xml '<r>\n\t<n/>\n\t<a/>\n\t<b/>\n\t<c/>\n</r>\n' --first
place "--before a child" tab.xml '<r>\n\t<a/>\n\t<n/>\n\t<b/>\n\t<c/>\n</r>\n' --before b
place "--after a child" tab.xml '<r>\n\t<a/>\n\t<b/>\n\t<n/>\n\t<c/>\n</r>\n' --after b
place "--after the last child" tab.xml '<r>\n\t<a/>\n\t<b/>\n\t<c/>\n\t<n/>\n</r>\n' --after 'c'
place "--before by position among all children" tab.xml '<r>\n\t<a/>\n\t<b/>\n\t<n/>\n\t<c/>\n</r>\n' --before '*[3]'
place "children on one line: none added" line.xml '<r><n/><a/><b/><b/></r>\n' --first
place "--before the first of several" line.xml '<r><a/><n/><b/><b/></r>\n' --before b
place "--after the last of several" line.xml '<r><a/><b/><b/><n/></r>\n' --after b
check "--first without children appends" 0 '<r>\n  <a>\n    <n/>\n  </a>\n</r>\n' "" \
    add --first -o - "$(printf '<r>\n  <a></a>\n</r>\n' >empty.xml; echo empty.xml)" /r/a n
check "--all, each beside its own child" 0 \
    '<r>\n  <p><x/><n/><y/></p>\n  <p>\n    <n/>\n    <y/>\n  </p>\n</r>\n' "" \
    add --all --before y -o - two.xml /r/p n
check "a parent without the child: nothing written" 1 "" \
    "/r/p\\[1\\] has no child z for the new n to go after; nothing written" \
    add --all --after z -o - two.xml /r/p n
check "one place only" 2 "" "give one of --before, --after and --first" \
    add --first --after y -o - two.xml /r/p n
check "a child step, not a path" 2 "" \
    "'/r/p/y' is not a child step like family\\[2\\] or \\*\\[1\\]: it names a child of ELEMENT" \
    add --before /r/p/y -o - two.xml /r/p n
check "a document rewritten: the same order" 0 '<r>\n  <a>\303\251</a>\n  <n></n>\n  <b></b>\n</r>\n' \
    "rewritten whole" \
    add --rewrite --before b -o - "$(printf '<?xml version="1.0" encoding="ISO-8859-1"?>\n<r>\n  <a>\351</a>\n  <b/>\n</r>\n' >latin.xml; echo latin.xml)" /r n

echo "== set --create: the element made where nothing matches"
printf '<conf>\n  <net name="lan"/>\n  <group><net/></group>\n  <group/>\n</conf>\n' >conf.xml
cp conf.xml created.xml
check "made with the step's attributes" 0 "" "" \
    set --create created.xml "/conf/net[@name='dmz' and @zone='x']" mtu 1400
check "made again: the same element edited" 0 "" "" \
    set --create created.xml "/conf/net[@name='dmz' and @zone='x']" mtu 1400
check "set-text: made with --where's value" 0 "" "" \
    set-text --create --where lang=en created.xml /conf/motd hello
check_file "the elements made, once" created.xml \
    '<conf>\n  <net name="lan"/>\n  <group><net/></group>\n  <group/>\n  <net name="dmz" zone="x" mtu="1400"/>\n  <motd lang="en">hello</motd>\n</conf>\n'
# refused_create STATUS PATTERN PATH: nothing written.
refused_create() {
    check "refused: $3" "$1" "" "$2" set --create -o - conf.xml "$3" a 1
}
refused_create 2 "cannot choose among the 2 parents its other steps select" /conf/group/x
refused_create 1 "nor the parent --create would make it in" /conf/other/x
refused_create 2 "needs a path to the new element's parent" x
refused_create 2 "its last step follows '//'" /conf//x
refused_create 2 "its last step is '\\*'" '/conf/group[2]/*'
refused_create 2 "not only \\[@a='v'\\] joined by and" "/conf/x[.='v']"
refused_create 2 "not only \\[@a='v'\\] joined by and" "/conf/x[@a='v' or @b='w']"
refused_create 2 "not only \\[@a='v'\\] joined by and" "/conf/x[1]"
check "refused: --where ATTR has no value" 2 "" "--where b gives no value" \
    set --create --where b -o - conf.xml /conf/x a 1

finish
