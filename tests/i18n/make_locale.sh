#!/bin/sh
# make_locale.sh NAME DIR: compiles the locale NAME.UTF-8 (de_DE, ja_JP) into
# DIR/NAME.UTF-8 for LOCPATH, without root. Where its definition is not
# installed (package locales) it says so and makes nothing: the tests that
# need it skip.
name=$1 dir=$2
if [ ! -e "/usr/share/i18n/locales/$name" ]; then
    echo "make_locale: no definition of $name (package locales); its tests will skip"
    exit 0
fi
mkdir -p "$dir"
# localedef ends with status 1 on warnings alone; the compiled locale is what counts.
localedef -i "$name" -f UTF-8 "$dir/$name.UTF-8" >/dev/null 2>&1
[ -e "$dir/$name.UTF-8/LC_CTYPE" ] || { echo "make_locale: localedef could not make $name.UTF-8"; exit 1; }
