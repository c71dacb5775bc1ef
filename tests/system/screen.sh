# shellcheck shell=bash
# Sourced through xsession.sh: pictures of a window, and what the game's screen shows in them,
# each check written once and named. Places are in the client area, whose top-left corner is
# at ($2, $3) of the picture (0 0 for a picture of the game's own window). Needs imagemagick.

kestrune_screenshot() { import -window "$1" -depth 8 "$2"; }

# How many pixels differ between the images $1 and $2 (the first word of compare's answer:
# ImageMagick 6.9 and 7.1.1 print the count alone, 7.1.2 adds the fraction in brackets,
# "1 (0.0025)"). compare looks for the smaller of two sizes inside the larger, so two sizes
# are said to differ first. Where they cannot be compared, the first word of compare's message.
kestrune_count_differing() {
    local first second
    first=$(identify -format '%wx%h' "$1") && second=$(identify -format '%wx%h' "$2") || return 1
    [ "$first" = "$second" ] || { echo "sizes $first and $second"; return; }
    compare -metric AE "$1" "$2" null: 2>&1 | awk '{ print $1; exit }'
}

# The colour of one pixel of an image, as six hex digits.
kestrune_pixel() {
    convert "$1" -format "%[hex:p{$2,$3}]" info: | cut -c1-6
}

# Pixels of the colour $3 inside the area $2 (WxH+X+Y) of the image $1.
kestrune_count_colour() {
    local n
    n=$(convert "$1" -crop "$2" +repage -fill black +opaque "$3" -fill white -opaque "$3" -format '%[fx:mean*w*h]' info:)
    echo "${n%.*}"
}

# Pixels that are not black inside the area $2 of the image $1.
kestrune_count_lit() {
    local n
    n=$(convert "$1" -crop "$2" +repage -fill white +opaque '#000000' -colorspace gray -format '%[fx:mean*w*h]' info:)
    echo "${n%.*}"
}

# The areas of the client area the checks look at, as WIDTHxHEIGHT+X+Y from its corner.
KESTRUNE_CLIENT_AREA=695x452+0+0      # all of it
KESTRUNE_TITLE_AREA=160x60+188+126    # the title picture's red letters
KESTRUNE_PROMPT_AREA=137x16+220+310   # the prompt under it, white, drawn in a font
KESTRUNE_LINES_AREA=120x40+0+0        # the score and lives lines
KESTRUNE_BOTTOM_AREA=695x78+0+374     # the strip the ship flies in
KESTRUNE_SHIP_START_AREA=64x78+316+374  # where the ship stands as play starts

# The area $1, taken from the corner ($2, $3).
kestrune_area_at() {
    local size=${1%%+*} place=${1#*+}
    echo "$size+$((${place%+*} + $2))+$((${place#*+} + $3))"
}

# The title is up: black ground, the title's red letters, the prompt's white letters.
kestrune_title_is_up() {
    local shot=$1 left=${2:-0} top=${3:-0}
    [ "$(kestrune_pixel "$shot" $((left + 10)) $((top + 10)))" = 000000 ] &&
        [ "$(kestrune_count_colour "$shot" "$(kestrune_area_at "$KESTRUNE_TITLE_AREA" "$left" "$top")" '#FF0000')" -gt 500 ] &&
        [ "$(kestrune_count_colour "$shot" "$(kestrune_area_at "$KESTRUNE_PROMPT_AREA" "$left" "$top")" '#FFFFFF')" -gt 30 ]
}

# Play is up: the title gone (none of its red anywhere), the score and lives lines at the top
# left, the ship at the bottom.
kestrune_play_is_up() {
    local shot=$1 left=${2:-0} top=${3:-0}
    [ "$(kestrune_count_colour "$shot" "$(kestrune_area_at "$KESTRUNE_CLIENT_AREA" "$left" "$top")" '#FF0000')" -lt 50 ] &&
        [ "$(kestrune_count_colour "$shot" "$(kestrune_area_at "$KESTRUNE_LINES_AREA" "$left" "$top")" '#FFFFFF')" -gt 100 ] &&
        [ "$(kestrune_count_lit "$shot" "$(kestrune_area_at "$KESTRUNE_BOTTOM_AREA" "$left" "$top")")" -gt 2000 ]
}

# The ship stands where play starts.
kestrune_ship_at_start() {
    local shot=$1 left=${2:-0} top=${3:-0}
    [ "$(kestrune_count_lit "$shot" "$(kestrune_area_at "$KESTRUNE_SHIP_START_AREA" "$left" "$top")")" -gt 2000 ]
}

# What the checks above count in the picture $1, for a failure's message.
kestrune_describe_screen() {
    local shot=$1 left=${2:-0} top=${3:-0}
    echo "$(identify -format '%wx%h' "$shot") picture;" \
        "$(kestrune_count_colour "$shot" "$(kestrune_area_at "$KESTRUNE_TITLE_AREA" "$left" "$top")" '#FF0000') red pixels of the title" \
        "($(kestrune_count_colour "$shot" "$(kestrune_area_at "$KESTRUNE_CLIENT_AREA" "$left" "$top")" '#FF0000') in all)," \
        "$(kestrune_count_colour "$shot" "$(kestrune_area_at "$KESTRUNE_PROMPT_AREA" "$left" "$top")" '#FFFFFF') white of the prompt," \
        "$(kestrune_count_colour "$shot" "$(kestrune_area_at "$KESTRUNE_LINES_AREA" "$left" "$top")" '#FFFFFF') white of the score and lives," \
        "$(kestrune_count_lit "$shot" "$(kestrune_area_at "$KESTRUNE_BOTTOM_AREA" "$left" "$top")") lit where the ship flies"
}

# The top-left corner of the game's client area in the picture $1, found from the red letters
# of the title, which lie 196 px right of and 134 px below it; prints "X Y", or fails when
# the title is not in the picture whole.
kestrune_find_title() {
    local box width height left top
    box=$(convert "$1" -fill black +opaque '#FF0000' -trim -format '%w %h %X %Y' info: 2>/dev/null | tr -d '+')
    read -r width height left top <<<"$box"
    [ "${width:-0}" -ge 130 ] && [ "${width:-0}" -le 145 ] && [ "${height:-0}" -ge 38 ] && [ "${height:-0}" -le 46 ] || return 1
    echo "$((left - 196)) $((top - 134))"
}

# Takes pictures of the window $1 into $2 until the check $3 accepts one, for up to 10 s; the
# check is called with the picture's name and then the arguments after $3.
kestrune_screenshot_until() {
    local window=$1 shot=$2 check=$3 _
    shift 3
    for _ in $(seq 40); do
        kestrune_screenshot "$window" "$shot" 2>/dev/null && "$check" "$shot" "$@" && return 0
        sleep 0.25
    done
    return 1
}

# Takes pictures of the window $1 into $2 until the title screen is in one whole, for up to $3
# seconds (default 10); prints where its client area is.
kestrune_wait_title() {
    local window=$1 shot=$2 seconds=${3:-10} corner left top _
    for _ in $(seq $((seconds * 4))); do
        if kestrune_screenshot "$window" "$shot" 2>/dev/null && corner=$(kestrune_find_title "$shot") &&
            read -r left top <<<"$corner" && kestrune_title_is_up "$shot" "$left" "$top"; then
            echo "$corner"
            return 0
        fi
        sleep 0.25
    done
    return 1
}
