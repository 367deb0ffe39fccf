# Set-up, build, test and demo in one place. Everything a fresh Debian machine
# lacks is installed by `make deps` (as root; otherwise the apt-get line is shown).
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
WIN_BUILD  ?= build-win
JOBS       ?= $(shell nproc)
DEBS = g++ cmake make pkg-config libgtest-dev libgmock-dev googletest libbenchmark-dev \
       libncurses-dev libcurl4-openssl-dev python3 python3-aiosmtpd tmux \
       g++-mingw-w64-x86-64-posix wine wine64 xvfb imagemagick

# clang 16: clang 14 (Debian's default) crashes on local variables initialised
# from code page 852 literals, and its library lacks source_location.
FUZZ_CXX  = clang++-16
FUZZ_DEBS = clang-16 libclang-rt-16-dev

.PHONY: all deps fuzz-deps build test asan fuzz demo bench clean windows test-windows

all: build

# Installs the Debian packages of the list that are missing (as root;
# otherwise it shows the apt-get line and fails).
define install_missing
	@missing=$$(for p in $(1); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing: $$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "Missing packages. Run as root:"; echo "  apt-get install -y $$missing"; exit 1; \
	  fi; \
	fi
endef

deps:
	$(call install_missing,$(DEBS))

fuzz-deps: deps
	$(call install_missing,$(FUZZ_DEBS))

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DWIRDAN_SANITIZE=ON -DWIRDAN_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# The libFuzzer targets (fuzz/), built with clang in a folder of their own.
fuzz: fuzz-deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DWIRDAN_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_all

demo: build
	rm -rf $(BUILD)/demo
	$(BUILD)/wirdan-pkgbuild --out $(BUILD)/demo --companies 5 --entries 200 --duplicates 3 --predeleted 2
	cd $(BUILD)/demo && ../wirdan

# The Windows program, WIRDAN.EXE, cross-built with mingw-w64, and the whole
# suite run under wine in a scratch prefix of the build folder (no display
# needed: wine's null graphics driver, unless DISPLAY is set, e.g. by Xvfb).
WIN_ENV = WINEPREFIX=$(abspath $(WIN_BUILD))/wineprefix HOME=$(abspath $(WIN_BUILD))/home \
          WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

$(WIN_BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(WIN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/mingw-w64.cmake) -DWIRDAN_BENCH=OFF

$(WIN_BUILD)/wineprefix/system.reg: | deps
	mkdir -p $(WIN_BUILD)/home
	$(WIN_ENV) wineboot -i >/dev/null 2>&1
	$(WIN_ENV) wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
	$(WIN_ENV) wineserver -w

windows: deps $(WIN_BUILD)/CMakeCache.txt $(WIN_BUILD)/wineprefix/system.reg
	$(WIN_ENV) cmake --build $(WIN_BUILD) -j $(JOBS)

# A test whose wine process fails to start at all is run once more.
test-windows: windows
	cd $(WIN_BUILD) && $(WIN_ENV) ctest --output-on-failure -j $(JOBS) --repeat until-pass:2

bench: build
	for b in $(BUILD)/bench/bench_*; do $$b; done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(WIN_BUILD)
