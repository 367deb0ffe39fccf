# Set-up, build, test and demo in one place. Each target installs the Debian
# packages it needs that are missing (as root; otherwise the apt-get line is
# shown); `make deps` installs all of them. On a machine without dpkg and
# apt-get the install step is skipped.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
WIN_BUILD  ?= build-win
JOBS       ?= $(shell nproc)
# How many tests ctest runs at once (docs/ci.md: twice the jobs gained nothing).
TEST_JOBS  ?= $(JOBS)
# Warnings are errors in the test, sanitizer, fuzz and Windows builds (and so
# in CI); `make test WIRDAN_WERROR=OFF` builds a tree with them as warnings.
WIRDAN_WERROR ?= ON

# The program; the test programs (the mail harness tests use the MinGW
# compiler and wine when they are there); the benchmarks; the Windows build
# and its suite.
BUILD_DEBS = g++ cmake make pkg-config libncurses-dev libcurl4-openssl-dev
TEST_DEBS  = libgtest-dev libgmock-dev python3 python3-aiosmtpd tmux dpkg-dev \
             g++-mingw-w64-x86-64-posix wine wine64
BENCH_DEBS = libbenchmark-dev
WIN_DEBS   = cmake make googletest g++-mingw-w64-x86-64-posix wine wine64 xvfb imagemagick
# The packages for the users: the Debian package (dpkg-shlibdeps finds its
# dependencies) and the Windows zip (the cross compiler; the toolchain file
# looks for wine).
PACKAGE_DEBS = $(BUILD_DEBS) dpkg-dev g++-mingw-w64-x86-64-posix wine wine64

# clang 16: clang 14 (Debian's default) crashes on local variables initialised
# from code page 852 literals, and its library lacks source_location.
FUZZ_CXX  = clang++-16
FUZZ_DEBS = clang-16 libclang-rt-16-dev

.PHONY: all deps packages build test asan fuzz demo bench clean windows test-windows package

all: build

# Installs the Debian packages of the list that are missing (as root;
# otherwise it shows the apt-get line and fails). Without dpkg and apt-get it
# says so in one line and goes on: the configure step then tells what is missing.
define install_missing
	@if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then \
	  echo "No dpkg/apt-get here: skipping the package install step ($(strip $(1)))"; \
	else \
	  missing=$$(for p in $(1); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	  if [ -n "$$missing" ]; then \
	    if [ "$$(id -u)" = 0 ]; then \
	      echo "Installing: $$missing"; \
	      apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	    else \
	      echo "Missing packages. Run as root:"; echo "  apt-get install -y $$missing"; exit 1; \
	    fi; \
	  fi; \
	fi
endef

# Configures the build folder $(1) again, with the options $(3), unless its
# cache holds every entry of $(2); fails when one is still missing after it.
# What the fault walks visited, a line for each kind of fault (kept by the
# walks in the build folder's walk-summary/).
define tell_walks
	@if ls $(1)/walk-summary/*.txt >/dev/null 2>&1; then echo "The fault walks:"; cat $(1)/walk-summary/*.txt; fi
endef

define configure_for
	@for e in $(2); do grep -qx "$$e" $(1)/CMakeCache.txt || { cmake -S . -B $(1) $(3) || exit 1; break; }; done; \
	for e in $(2); do grep -qx "$$e" $(1)/CMakeCache.txt || { echo "$(1) is not configured with $$e: see the configure messages above"; exit 1; }; done
endef

# The packages a target needs; its prerequisites (the one install step,
# `packages`) see the list of the target that was asked for.
PACKAGES = $(BUILD_DEBS)
test asan: PACKAGES = $(BUILD_DEBS) $(TEST_DEBS)
bench: PACKAGES = $(BUILD_DEBS) $(BENCH_DEBS)
fuzz: PACKAGES = $(BUILD_DEBS) $(FUZZ_DEBS)
windows test-windows: PACKAGES = $(WIN_DEBS)
package: PACKAGES = $(PACKAGE_DEBS)
deps: PACKAGES = $(sort $(BUILD_DEBS) $(TEST_DEBS) $(BENCH_DEBS) $(WIN_DEBS) $(FUZZ_DEBS) $(PACKAGE_DEBS))

packages:
	$(call install_missing,$(PACKAGES))

deps: packages

# The build folder is configured once; `make test` and `make bench`
# configure it again when it lacks what they need (warnings as errors, the
# test programs, the benchmarks), so that packages they have just installed
# are found.
$(BUILD)/CMakeCache.txt: | packages
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: packages $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: packages $(BUILD)/CMakeCache.txt
	$(call configure_for,$(BUILD),WIRDAN_WERROR:BOOL=$(WIRDAN_WERROR) WIRDAN_TEST_PROGRAMS:INTERNAL=ON,-DWIRDAN_WERROR=$(WIRDAN_WERROR))
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS)
	$(call tell_walks,$(BUILD))

asan: packages
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DWIRDAN_SANITIZE=ON -DWIRDAN_BENCH=OFF -DWIRDAN_WERROR=$(WIRDAN_WERROR)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(TEST_JOBS)
	$(call tell_walks,$(ASAN_BUILD))

# The libFuzzer targets (fuzz/), built with clang in a folder of their own.
fuzz: packages
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DWIRDAN_FUZZ=ON \
	  -DWIRDAN_WERROR=$(WIRDAN_WERROR)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_all

# The demo builds only what it runs: the program and the package builder.
demo: packages $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target wirdan wirdan-pkgbuild
	rm -rf $(BUILD)/demo
	$(BUILD)/wirdan-pkgbuild --out $(BUILD)/demo --companies 5 --entries 200 --duplicates 3 --predeleted 2
	cd $(BUILD)/demo && ../wirdan

# The Windows program, WIRDAN.EXE, cross-built with mingw-w64, and the whole
# suite run under wine in a scratch prefix of the build folder (no display
# needed: wine's null graphics driver, unless DISPLAY is set, e.g. by Xvfb).
# wine's crash debugger is off (winedbg.exe=d): started for a crashing test,
# it would hold the test's output open until the suite's time-out.
WIN_ENV = WINEPREFIX=$(abspath $(WIN_BUILD))/wineprefix HOME=$(abspath $(WIN_BUILD))/home \
          WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"

# Optimised as the Linux build is (-O2), but without debug information: it
# made a third of the compile time, the test programs weigh over 100 MB with
# it, and the zip's program is stripped of it anyway.
WIN_CONFIG = -DCMAKE_BUILD_TYPE=Release '-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG' '-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG'

$(WIN_BUILD)/CMakeCache.txt: | packages
	cmake -S . -B $(WIN_BUILD) $(WIN_CONFIG) \
	  -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/mingw-w64.cmake) -DWIRDAN_BENCH=OFF -DWIRDAN_WERROR=$(WIRDAN_WERROR)

$(WIN_BUILD)/wineprefix/system.reg: | packages
	mkdir -p $(WIN_BUILD)/home
	$(WIN_ENV) wineboot -i >/dev/null 2>&1
	$(WIN_ENV) wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
	$(WIN_ENV) wineserver -w

# Nor does the prefix start a debugger for a crash of a program run without that.
$(WIN_BUILD)/wineprefix/no-crash-debugger: $(WIN_BUILD)/wineprefix/system.reg
	$(WIN_ENV) wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /d 0 /f >/dev/null 2>&1
	-$(WIN_ENV) wine reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f >/dev/null 2>&1
	$(WIN_ENV) wineserver -w
	touch $@

windows: packages $(WIN_BUILD)/CMakeCache.txt $(WIN_BUILD)/wineprefix/no-crash-debugger
	$(call configure_for,$(WIN_BUILD),WIRDAN_WERROR:BOOL=$(WIRDAN_WERROR) CMAKE_BUILD_TYPE:STRING=Release,$(WIN_CONFIG) -DWIRDAN_WERROR=$(WIRDAN_WERROR))
	$(WIN_ENV) cmake --build $(WIN_BUILD) -j $(JOBS)

# A test whose wine process fails to start at all is run once more. wine's own
# processes (its services and desktop) are started first, apart from the
# tests: started by a test, they would hold its output, and so the test, open
# until the suite ends, and each test alone would start them anew; the server
# waits half a minute for the next test.
test-windows: windows
	$(WIN_ENV) wineserver -w
	$(WIN_ENV) wineserver -p30 </dev/null >/dev/null 2>&1
	$(WIN_ENV) wine cmd /c exit </dev/null >/dev/null 2>&1
	cd $(WIN_BUILD) && $(WIN_ENV) ctest --output-on-failure -j $(TEST_JOBS) --repeat until-pass:2

# The packages for the users: $(BUILD)/package/wirdan_<version>_<arch>.deb and
# $(WIN_BUILD)/package/wirdan-<version>-windows.zip, each from the program
# alone (no test program is built) and the guide in docs/.
package: packages $(BUILD)/CMakeCache.txt $(WIN_BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target package_deb
	cmake --build $(WIN_BUILD) -j $(JOBS) --target package_zip

bench: packages $(BUILD)/CMakeCache.txt
	$(call configure_for,$(BUILD),WIRDAN_BENCHMARKS:INTERNAL=ON,-DWIRDAN_BENCH=ON)
	cmake --build $(BUILD) -j $(JOBS)
	for b in $(BUILD)/bench/bench_*; do $$b; done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(WIN_BUILD)
