#!/usr/bin/env bash
# Ovalmere's one entry point.
#
#   ./build.sh            build in Release, install the plug-ins into ~/.vst3
#                         and ~/.lv2 and render the demo
#   ./build.sh test       build everything with the tests and run them (CI)
#   ./build.sh sanitize   the same tests under AddressSanitizer and UBSan
#   ./build.sh portable   the whole project with Clang and its unit tests;
#                         then the engine and its tests cross-built for
#                         AArch64 and run under qemu (CI)
#
# Missing Debian packages are installed when run as root; otherwise the exact
# apt-get line is printed and nothing else happens.
set -euo pipefail

cd "$(dirname "$0")"
mode="${1:-run}"

# Paths inside the checkout count as relative for ccache, so a fresh clone
# in another folder reuses what an earlier build compiled.
export CCACHE_BASEDIR="$PWD"
jobs="$(nproc 2>/dev/null || echo 2)"

packages=(build-essential cmake pkg-config ccache juce-modules-source
          libgtest-dev libbenchmark-dev lilv-utils xvfb xdotool
          python3-pil python3-numpy fontconfig-config fonts-dejavu-core)

# The portable checks need another compiler, a cross compiler, an emulator
# and the libraries the engine links, for arm64.
if [[ "$mode" == portable ]]; then
    packages+=(clang crossbuild-essential-arm64 qemu-user zlib1g-dev:arm64 libfreetype-dev:arm64 libstdc++6:arm64)
    if ! dpkg --print-foreign-architectures | grep -qx arm64; then
        if [[ "$(id -u)" == 0 ]]; then
            dpkg --add-architecture arm64
        else
            echo "The arm64 packages need the architecture added. As root, run:"
            echo "  dpkg --add-architecture arm64 && apt-get update"
            exit 1
        fi
    fi
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if ((${#missing[@]})); then
    if [[ "$(id -u)" == 0 ]]; then
        echo "Installing from Debian: ${missing[*]}"
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
    else
        echo "Some packages are missing. As root, run:"
        echo "  apt-get install -y ${missing[*]}"
        exit 1
    fi
fi

configure() # build-folder, extra cmake arguments...
{
    local folder="$1"
    shift
    mkdir -p "$folder"
    cmake -S . -B "$folder" -DCMAKE_BUILD_TYPE=Release "$@" > "$folder/configure.log" 2>&1 ||
        { cat "$folder/configure.log"; exit 1; }
}

# Debian's JUCE package keeps its CMake files in the build machine's own
# multiarch folder, where a cross build does not look.
juce_dir()
{
    dirname "$(find /usr/lib -path '*/cmake/JUCE-7.0.5/JUCEConfig.cmake' -print -quit)"
}

install_bundle() # source, destination folder
{
    local source="$1" destination="$2"
    mkdir -p "$destination"
    rm -rf "$destination/$(basename "$source")"
    cp -R "$source" "$destination/"
    echo "  $(basename "$source") -> $destination/$(basename "$source")"
}

case "$mode" in
    run)
        configure build
        cmake --build build --parallel "$jobs" --target Ovalmere_All ovalmere-render Ovalmere_VST3_Presets
        artefacts=build/Ovalmere_artefacts/Release
        echo "Installed:"
        install_bundle "$artefacts/VST3/Ovalmere.vst3" "$HOME/.vst3"
        install_bundle "$artefacts/LV2/Ovalmere.lv2" "$HOME/.lv2"
        # VST3 hosts look for a plug-in's presets under its vendor and name.
        presets="$HOME/.vst3/presets/Ovalmere Audio/Ovalmere"
        mkdir -p "$presets"
        rm -f "$presets"/*.vstpreset
        cp build/presets/vst3/*.vstpreset "$presets/"
        echo "  $(ls build/presets/vst3/*.vstpreset | wc -l) factory presets -> $presets/ (the LV2 ones are in the bundle)"
        echo "  Standalone app: $PWD/$artefacts/Standalone/Ovalmere"
        echo "  Renderer: $PWD/build/ovalmere-render"
        echo "Rendering the demo phrase:"
        build/ovalmere-render "$PWD/build/ovalmere-demo.wav" --png "$PWD/build/ovalmere-demo.png"
        ;;
    test)
        configure build -DOVALMERE_BUILD_TESTS=ON
        cmake --build build --parallel "$jobs"
        ctest --test-dir build --output-on-failure --parallel "$jobs"
        ;;
    sanitize)
        configure build-sanitize -DOVALMERE_BUILD_TESTS=ON -DOVALMERE_SANITIZE=ON
        cmake --build build-sanitize --parallel "$jobs" --target engine_tests plugin_tests
        export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
        build-sanitize/engine_tests
        build-sanitize/plugin_tests
        ;;
    portable)
        echo "Clang: the whole project and its unit tests"
        CC=clang CXX=clang++ configure build-clang -DOVALMERE_BUILD_TESTS=ON
        cmake --build build-clang --parallel "$jobs"
        build-clang/engine_tests
        build-clang/plugin_tests

        echo "AArch64: the engine and its tests, under qemu"
        configure build-arm64 -DOVALMERE_ENGINE_ONLY=ON -DOVALMERE_BUILD_TESTS=ON \
            -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake -DJUCE_DIR="$(juce_dir)"
        cmake --build build-arm64 --parallel "$jobs"
        qemu-aarch64 build-arm64/engine_tests
        ;;
    *)
        echo "usage: $0 [run|test|sanitize|portable]" >&2
        exit 2
        ;;
esac
