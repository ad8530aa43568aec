# The studio under wine, sourced by tests/windows/e2e.sh (whose helpers,
# and release_e2e.sh's, it uses): reelpack.exe --studio --no-browser serves
# its page on the loopback address alone, and a build through the page's
# API gives the Linux build's frames and saves them in the folder it was
# started in; a double-click (a console of its own, no words) starts the
# studio in the user's Documents folder and opens the browser on the
# private handover file; the page's Quit and a Ctrl-C end it, and its
# private folder goes with it. The tests talk HTTP to 127.0.0.1 with curl
# from Linux, as a page would.

# prefix_temp PREFIX: the temporary folder of PREFIX's programs (%TEMP%),
# where the studio makes its private folder, by its Windows name.
prefix_temp() {
  local attempt windows_temp=""
  for attempt in 1 2 3; do
    windows_temp=$(WINEPREFIX=$1 timeout 120 wine cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')
    [ -n "$windows_temp" ] && break
  done
  echo "$windows_temp"
}

# The entries of the temporary folder $1, one a line.
temp_entries() { (cd "$1" && find . -mindepth 1 -maxdepth 1 -printf '%P\n' | LC_ALL=C sort); }

# studio_wait_address: waits (at most a minute) for the studio started as
# $STUDIO to print the page's address on its first line of $L/out, and sets
# $PORT, $KEY and $BASE from it. Fails at once when the program ends
# without it.
studio_wait_address() {
  PORT="" KEY="" BASE=""
  local i line
  for ((i = 0; i < 600; i++)); do
    line=$(head -n 1 "$L/out" 2>/dev/null | tr -d '\r')
    if [[ $line =~ ^Studio:\ http://127\.0\.0\.1:([0-9]+)/\?key=([0-9a-f]{64})$ ]]; then
      PORT=${BASH_REMATCH[1]} KEY=${BASH_REMATCH[2]} BASE=http://127.0.0.1:${BASH_REMATCH[1]}
      return 0
    fi
    kill -0 "$STUDIO" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# no_address: the case fails, saying what the studio said instead, and a
# studio still running is stopped.
no_address() {
  bad "the studio gave no address: output [$(cat "$L/out")], errors [$(cat "$L/err")]"
  studio_stop
}

# studio_begin ARG...: starts the release's reelpack.exe ARG... in $D
# (through the driver, PATH the system's folders alone) in the background
# as $STUDIO, its output in $L/out and $L/err, and waits for the page's
# address; again where wine could not start it (see wine_run). The
# environment's REELPACK_TEST_CONSOLE goes along.
studio_begin() {
  local attempt
  for attempt in 1 2 3; do
    env -u MAGICK_CONFIGURE_PATH WINEPREFIX="$RELEASE_PREFIX" TEST_DRIVER_PATH="$SYSTEM_PATH" timeout 600 wine \
      "$DRIVER" run - "$RELEASE_WIN\\reelpack.exe" "$@" </dev/null >"$L/out" 2>"$L/err" &
    STUDIO=$!
    studio_wait_address && return 0
    if [ "$attempt" -lt 3 ] && ! kill -0 "$STUDIO" 2>/dev/null && wine_start_failed; then
      echo "note [$current]: wine could not start the studio, it starts again: $(cat "$L/err")"
      wait "$STUDIO"
      continue
    fi
    break
  done
  no_address
  return 1
}

# studio_wait_end: waits (at most a minute) for $STUDIO to end; its status
# in $STATUS. One that does not end fails the case and is stopped.
# studio_quit: the page's Quit, and the studio ending by it with status 0,
# having said nothing but its two lines on standard output.
studio_quit() {
  api POST /api/quit
  expect_eq "Quit" 200 "$CODE"
  studio_wait_end
  expect_eq "status" 0 "$STATUS"
  expect_eq "standard output" "Studio: $BASE/?key=$KEY
Press Ctrl-C to stop." "$(tr -d '\r' <"$L/out")"
}

studio_wait_end() {
  local i
  for ((i = 0; i < 600; i++)); do
    kill -0 "$STUDIO" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$STUDIO" 2>/dev/null; then
    bad "the studio did not end"
    kill "$STUDIO" 2>/dev/null
  fi
  wait "$STUDIO"
  STATUS=$?
}

# studio_stop: ends a studio that a failed check left running.
studio_stop() {
  kill -0 "$STUDIO" 2>/dev/null || return 0
  curl -s --noproxy '*' -m 10 -o /dev/null -X POST -b "reelpack_studio=$KEY" -H "Origin: $BASE" "$BASE/api/quit"
  studio_wait_end
}

# api METHOD PATH [CURL-ARGUMENT...]: one request of the page, with its
# cookie and its Origin; the HTTP status in $CODE, the body in $L/body and
# the headers in $L/headers.
api() {
  local method=$1 path=$2
  shift 2
  CODE=$(curl -s --noproxy '*' -m 60 -o "$L/body" -D "$L/headers" -w '%{http_code}' -X "$method" \
    -b "reelpack_studio=$KEY" -H "Origin: $BASE" "$@" "$BASE$path")
}

# json FIELD: the FIELD (a.b.0 for nested ones) of the JSON in $L/body; a
# string as it is, anything else as JSON (true, null, 3).
json() {
  python3 -c '
import json, sys
v = json.load(open(sys.argv[1], encoding="utf-8"))
for k in sys.argv[2].split("."):
    v = v[int(k)] if isinstance(v, list) else v[k]
print(v if isinstance(v, str) else json.dumps(v))' "$L/body" "$1" 2>/dev/null
}

# studio_build SOURCE WORD...: a build of SOURCE with the words, through
# the page's API; waits (at most two minutes) for its end, with the
# build's state in $L/body.
# Where wine could not start a program of the build, it goes again.
studio_build() {
  local source=$1 words attempt i state
  shift
  words=$(python3 -c 'import json, sys; print(json.dumps(sys.argv[1:]))' "$@")
  for attempt in 1 2 3; do
    api POST /api/build -H 'Content-Type: application/json' --data "{\"sources\":[\"$source\"],\"words\":$words}"
    [ "$CODE" = 202 ] || { bad "the build was not started: $CODE $(cat "$L/body")"; return 1; }
    cp "$L/body" "$L/build-started"
    state=""
    for ((i = 0; i < 1200; i++)); do
      api GET /api/build
      [ "$CODE" = 200 ] || break
      state=$(json state)
      if [ "$state" = "done" ] || [ "$state" = failed ]; then break; fi
      sleep 0.1
    done
    if [ "$state" = failed ] && [ "$attempt" -lt 3 ] && json error | grep -q 'Internal error'; then
      echo "note [$current]: wine could not start a program of the build, the build goes again: $(json error)"
      continue
    fi
    break
  done
}

# The release prefix's temporary folder, and a browser of our own there:
# wine opens an .html file with winebrowser (once .html is said to be an
# "htmlfile", as a Windows browser's installation says it), which starts
# the browsers that its registry names; ours writes the words it was given
# to $E2E/browser.log, so that no browser of the machine ever starts.
studio_setup() {
  release_setup
  [ -n "${STUDIO_TEMP:-}" ] && return 0
  STUDIO_TEMP_WIN=$(prefix_temp "$RELEASE_PREFIX")
  STUDIO_TEMP=$(WINEPREFIX=$RELEASE_PREFIX winepath -u "$STUDIO_TEMP_WIN" 2>/dev/null)
  if [ -z "$STUDIO_TEMP_WIN" ] || ! [ -d "$STUDIO_TEMP" ]; then
    bad "no temporary folder in the release prefix [$STUDIO_TEMP_WIN] [$STUDIO_TEMP]"
    STUDIO_TEMP=""
    return 1
  fi
  BROWSER_LOG=$E2E/browser.log
  printf '#!/bin/sh\nprintf "%%s\\n" "$@" >>"%s"\n' "$BROWSER_LOG" >"$E2E/browser.sh"
  chmod +x "$E2E/browser.sh"
  WINEPREFIX=$RELEASE_PREFIX timeout 120 wine reg add 'HKCR\.html' /ve /t REG_SZ /d htmlfile /f >/dev/null 2>&1
  WINEPREFIX=$RELEASE_PREFIX timeout 120 wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /t REG_SZ \
    /d "$E2E/browser.sh" /f >/dev/null 2>&1
  WINEPREFIX=$RELEASE_PREFIX wineserver --wait
}

# A GIF given to the studio's page, built with -fit, saved beside where
# the studio was started: the Linux build's frames, and the user's files
# untouched until the Save.
test_studio() {
  studio_setup || return
  case_begin "studio: a GIF built through the page"
  make_gif anim.gif
  mkdir "$L/linux"
  cp anim.gif "$L/linux/anim.gif"
  (cd "$L/linux" && "$LINUX_BUILD/reelpack" -sg anim.gif -fit >out 2>err)
  local before temp_before
  before=$(snapshot "$D")
  temp_before=$(temp_entries "$STUDIO_TEMP")
  studio_begin --studio --no-browser || return
  expect_eq "the second line" "Press Ctrl-C to stop." "$(sed -n 2p "$L/out" | tr -d '\r')"
  # It listens on the loopback address alone.
  expect_eq "the listening address" "127.0.0.1:$PORT" "$(ss -Hltn "sport = :$PORT" | awk '{ print $4 }' | paste -sd ' ')"
  # Its private folder holds the page that hands the key to the browser.
  local private
  private=$(comm -13 <(echo "$temp_before") <(temp_entries "$STUDIO_TEMP"))
  expect_eq "private folders made" 1 "$(grep -c . <<<"$private")"
  expect_contains "the handover page" "$KEY" "$(cat "$STUDIO_TEMP/$private/open.html" 2>/dev/null)"

  CODE=$(curl -s --noproxy '*' -m 60 -o "$L/body" -w '%{http_code}' "$BASE/")
  expect_eq "the page without the key" 403 "$CODE"
  CODE=$(curl -s --noproxy '*' -m 60 -o /dev/null -D "$L/headers" -w '%{http_code}' "$BASE/?key=$KEY")
  expect_eq "the address with the key" 200 "$CODE"
  expect_contains "the cookie" "reelpack_studio=$KEY" "$(tr -d '\r' <"$L/headers")"
  api GET /
  expect_eq "the page" 200 "$CODE"
  expect_contains "the page's policy" "connect-src 'self'" "$(grep -i '^content-security-policy:' "$L/headers")"
  # A change from another page's Origin is refused, and the studio stays.
  CODE=$(curl -s --noproxy '*' -m 60 -o /dev/null -w '%{http_code}' -X POST -b "reelpack_studio=$KEY" \
    -H 'Origin: http://example.com' "$BASE/api/quit")
  expect_eq "Quit from another Origin" 403 "$CODE"

  api GET /api/state
  expect_eq "state" 200 "$CODE"
  expect_eq "the studio's folder" "$(winpath "$D")" "$(json folder)"
  expect_eq "a file given" false "$(json file_given)"
  api POST /api/sources --data-binary @anim.gif -H 'X-File-Name: anim.gif' -H 'Content-Type: application/octet-stream'
  expect_eq "the upload" 200 "$CODE"
  expect_eq "its type" -sg "$(json type)"
  expect_eq "its frames" 3 "$(json frames)"
  expect_eq "its size" "960 544" "$(json width) $(json height)"
  local id
  id=$(json id)
  # What the console will show of the third frame: the bytes of the
  # Linux build's third frame.
  api POST /api/preview -H 'Content-Type: application/json' --data "{\"source\":\"$id\",\"words\":[\"-fit\"],\"frame\":2}"
  expect_eq "the preview" 200 "$CODE"
  expect_eq "the preview's size" "960x544" "$(tr -d '\r' <"$L/headers" | awk -F': ' 'tolower($1) == "x-width" { w = $2 } tolower($1) == "x-height" { h = $2 } END { print w "x" h }')"
  split_image "$L/linux/boot_animation.img" "$L/linux-records" >/dev/null
  gzip -dc <"$L/linux-records/record-2" >"$L/linux-frame-2"
  expect_same_file "the preview's pixels" "$L/linux-frame-2" "$L/body"
  studio_build "$id" -fit
  expect_eq "the build" "done" "$(json state)"
  expect_eq "the build's status" 0 "$(json status)"
  # The build names the upload as the command line that the page shows
  # does, not by the studio's private name for it.
  expect_eq "the build's output" "$(cat "$L/linux/out")" "$(json transcript)"
  expect_eq "the build's errors" "" "$(json error)"
  expect_eq "the command line" "reelpack -sg anim.gif -fit" "$(json command)"
  api GET /api/result
  expect_eq "the result" 200 "$CODE"
  cp "$L/body" "$L/result.img"
  expect_same_frames "$L/result.img" "$L/linux/boot_animation.img"
  expect_eq "files before the Save" "$before" "$(snapshot "$D")"
  api POST /api/save -H 'Content-Type: application/json' --data '{"replace":false}'
  expect_eq "the Save" 200 "$CODE"
  expect_eq "where it saved" "$(winpath "$D")\\boot_animation.img" "$(json saved)"
  expect_same_file "the saved image" "$L/result.img" boot_animation.img
  api POST /api/save -H 'Content-Type: application/json' --data '{"replace":false}'
  expect_eq "a second Save without replace" 409 "$CODE"
  expect_same_file "the saved image after it" "$L/result.img" boot_animation.img

  studio_quit
  expect_eq "standard error" "" "$(cat "$L/err")"
  expect_eq "the temporary folder afterwards" "$temp_before" "$(temp_entries "$STUDIO_TEMP")"
  expect_eq "files" "$(with_files "$before" boot_animation.img)" "$(snapshot "$D")"
}

# A clip given on the command line, under a name outside ASCII: the
# studio's folder is the clip's, the clip its first source, and a build
# with -fit -fps=5 gives the Linux build's frames, saved beside the clip
# over an earlier image there once the page says to replace it (a rename
# over an existing file, which Windows refuses unless asked).
test_studio_clip() {
  studio_setup || return
  case_begin "studio: a clip given"
  mkdir "Filme ü" "$L/linux"
  ffmpeg -v error -f lavfi -i testsrc2=size=64x48:rate=10:duration=0.6 -pix_fmt yuv420p "Filme ü/clip ü.mp4"
  cp "Filme ü/clip ü.mp4" "$L/linux/"
  (cd "$L/linux" && "$LINUX_BUILD/reelpack" -sv "clip ü.mp4" -fit -fps=5 >out 2>err)
  printf 'earlier image' >"Filme ü/boot_animation.img"
  local before temp_before
  before=$(snapshot "$D")
  temp_before=$(temp_entries "$STUDIO_TEMP")
  studio_begin --studio "Filme ü\clip ü.mp4" --no-browser || return
  api GET /api/state
  expect_eq "state" 200 "$CODE"
  expect_eq "a file given" true "$(json file_given)"
  expect_eq "an image there already" true "$(json existing)"
  expect_eq "the studio's folder" "$(winpath "$D/Filme ü")" "$(json folder)"
  expect_eq "the first source's type" -sv "$(json sources.0.type)"
  expect_eq "the first source's name" "clip ü.mp4" "$(json sources.0.name)"
  expect_eq "the first source's size" "64 48" "$(json sources.0.width) $(json sources.0.height)"
  studio_build "$(json sources.0.id)" -fit -fps=5
  expect_eq "the build" "done" "$(json state)"
  expect_eq "the build's status" 0 "$(json status)"
  expect_eq "the build's errors" "" "$(json error)"
  expect_contains "the command line" "-fit -fps=5" "$(json command)"
  api GET /api/result
  expect_eq "the result" 200 "$CODE"
  cp "$L/body" "$L/result.img"
  expect_same_frames "$L/result.img" "$L/linux/boot_animation.img"
  api POST /api/save -H 'Content-Type: application/json' --data '{"replace":false}'
  expect_eq "a Save without replace" 409 "$CODE"
  expect_eq "the earlier image after it" "earlier image" "$(cat "Filme ü/boot_animation.img")"
  expect_eq "files after it" "$before" "$(snapshot "$D")"
  api POST /api/save -H 'Content-Type: application/json' --data '{"replace":true}'
  expect_eq "the Save with replace" 200 "$CODE"
  expect_eq "where it saved" "$(winpath "$D/Filme ü")\\boot_animation.img" "$(json saved)"
  expect_same_file "the saved image" "$L/result.img" "Filme ü/boot_animation.img"
  api POST /api/quit
  expect_eq "Quit" 200 "$CODE"
  studio_wait_end
  expect_eq "status" 0 "$STATUS"
  expect_eq "standard error" "" "$(cat "$L/err")"
  expect_eq "the temporary folder afterwards" "$temp_before" "$(temp_entries "$STUDIO_TEMP")"
  expect_eq "files" "$(with_files "$(grep -v '^\./Filme ü/boot_animation\.img ' <<<"$before")" "Filme ü/boot_animation.img")" \
    "$(snapshot "$D")"
}

# A double-click: reelpack.exe in a console of its own with no words (the
# test hook stands in for what Windows tells) opens the studio, not the
# usage text: in the user's Documents folder, else where it was started;
# the browser given the handover file's name and never the key. It ends by
# the page's Quit, its window closing without a wait, its private folder
# gone.
test_studio_double_click() {
  studio_setup || return
  local documents where
  documents=$(WINEPREFIX=$RELEASE_PREFIX winepath -u 'C:\users' 2>/dev/null)/$(id -un)/Documents
  for where in Documents "no Documents"; do
    case_begin "studio: a double-click, $where"
    # Wine links Documents to the Linux home folder; here it is a folder of
    # the prefix's own, so that nothing reaches the home folder, or none.
    rm -rf "$documents"
    if [ "$where" = Documents ]; then
      mkdir -p "$documents"
      expect_double_click "C:\\users\\$(id -un)\\Documents"
    else
      expect_double_click "$(winpath "$D")"
    fi
    if [ "$where" = Documents ]; then
      expect_eq "the Documents folder" "" "$(ls -A "$documents")"
    else
      expect_eq "no Documents folder made" no "$([ -e "$documents" ] && echo yes || echo no)"
    fi
  done
  rm -rf "$documents"
  mkdir -p "$documents"
}

# expect_double_click FOLDER: the double-click's studio, started in $D,
# works in FOLDER (its Windows name).
expect_double_click() {
  rm -f "$BROWSER_LOG"
  local before temp_before
  before=$(snapshot "$D")
  temp_before=$(temp_entries "$STUDIO_TEMP")
  REELPACK_TEST_CONSOLE=own studio_begin || return
  local i private
  for ((i = 0; i < 600; i++)); do
    [ -s "$BROWSER_LOG" ] && break
    sleep 0.1
  done
  private=$(comm -13 <(echo "$temp_before") <(temp_entries "$STUDIO_TEMP"))
  expect_eq "private folders made" 1 "$(grep -c . <<<"$private")"
  # winebrowser hands a browser a local file as a file: address.
  expect_eq "what the browser was given" "file://$STUDIO_TEMP/$private/open.html" "$(cat "$BROWSER_LOG" 2>/dev/null)"
  expect_lacks "the browser's words" "$KEY" "$(cat "$BROWSER_LOG" 2>/dev/null)"
  expect_contains "the handover page" "$KEY" "$(cat "$STUDIO_TEMP/$private/open.html" 2>/dev/null)"
  api GET /api/state
  expect_eq "state" 200 "$CODE"
  expect_eq "the studio's folder" "$1" "$(json folder)"
  expect_eq "a file given" false "$(json file_given)"
  studio_quit
  expect_eq "standard error, no wait for Enter" "" "$(cat "$L/err")"
  expect_eq "the temporary folder afterwards" "$temp_before" "$(temp_entries "$STUDIO_TEMP")"
  expect_eq "files" "$before" "$(snapshot "$D")"
}

# A Ctrl-C in the studio's console ends it as a Ctrl-C ends a run (status
# 130), its private folder gone.
test_studio_ctrl_c() {
  studio_setup || return
  case_begin "studio: Ctrl-C"
  local temp_before before
  before=$(snapshot "$D")
  temp_before=$(temp_entries "$STUDIO_TEMP")
  # The driver sends the Ctrl-C once the address is out (its watched file
  # is the output that the studio writes).
  env -u MAGICK_CONFIGURE_PATH WINEPREFIX="$RELEASE_PREFIX" TEST_DRIVER_PATH="$SYSTEM_PATH" TEST_DRIVER_NEW_CONSOLE=1 \
    timeout 300 wine "$DRIVER" ctrl-c "$(winpath "$L")\\out" "$RELEASE_WIN\\reelpack.exe" --studio --no-browser \
    </dev/null >"$L/out" 2>"$L/err" &
  STUDIO=$!
  studio_wait_address || { no_address; return; }
  studio_wait_end
  expect_eq "status" 130 "$STATUS"
  expect_eq "standard error" "" "$(cat "$L/err")"
  expect_eq "the temporary folder afterwards" "$temp_before" "$(temp_entries "$STUDIO_TEMP")"
  expect_eq "files" "$before" "$(snapshot "$D")"
}
