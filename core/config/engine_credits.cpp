// The credit tables of this build. The component list names exactly what the shipped program links:
// the engine's own sources and the system libraries of the link lines (test-only libraries such as
// the unit-test framework are not shipped and are not listed). Keep it in step with the link lines.
#include "core/config/engine_credits.h"

// Library parts name the shared object the program loads.
const EngineComponent ENGINE_COMPONENTS[] = {
	{ "Zunar Engine", { { { "*" }, { "Zunar developers" }, "Expat" } } },
	{ "ALSA library", { { { "libasound.so.2" }, { "1998-2022, Jaroslav Kysela, Takashi Iwai and the ALSA project contributors" }, "LGPL-2.1+" } } },
	{ "Clipper", { { { "libpolyclipping.so.22" }, { "2010-2014, Angus Johnson" }, "BSL-1.0" } } },
	{ "Mbed TLS", { { { "libmbedcrypto.so.7" }, { "The Mbed TLS Contributors" }, "Apache-2.0" } } },
	{ "minizip", { { { "libminizip.so.1" }, { "1998-2010, Gilles Vollant", "2007-2008, Even Rouault", "2009-2010, Mathias Svensson" }, "Zlib" } } },
	{ "PCRE2", { { { "libpcre2-32.so.0" }, { "1997-2022, University of Cambridge", "2009-2022, Zoltan Herczeg" }, "BSD-3-clause" } } },
	{ "zlib", { { { "libz.so.1" }, { "1995-2022, Jean-loup Gailly and Mark Adler" }, "Zlib" } } },
};
const int ENGINE_COMPONENT_COUNT = sizeof(ENGINE_COMPONENTS) / sizeof(ENGINE_COMPONENTS[0]);

namespace {

// The Expat licence without a copyright line: shared by the table and the engine's own licence.
const char EXPAT_LICENSE_BODY[] =
		"Permission is hereby granted, free of charge, to any person obtaining\n"
		"a copy of this software and associated documentation files (the\n"
		"\"Software\"), to deal in the Software without restriction, including\n"
		"without limitation the rights to use, copy, modify, merge, publish,\n"
		"distribute, sublicense, and/or sell copies of the Software, and to\n"
		"permit persons to whom the Software is furnished to do so, subject to\n"
		"the following conditions:\n"
		"\n"
		"The above copyright notice and this permission notice shall be\n"
		"included in all copies or substantial portions of the Software.\n"
		"\n"
		"THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND,\n"
		"EXPRESS OR IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF\n"
		"MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT.\n"
		"IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY\n"
		"CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT,\n"
		"TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE\n"
		"SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.";

} // namespace

// ---- Licences named by the components above, in alphabetical order of their names.

const char *const ENGINE_LICENSE_NAMES[] = {
	"Apache-2.0",
	"BSD-3-clause",
	"BSL-1.0",
	"Expat",
	"LGPL-2.1+",
	"Zlib",
};

const char *const ENGINE_LICENSE_BODIES[] = {
	// Apache-2.0: the licence's standard notice; the full text is at the address it gives.
	"Licensed under the Apache License, Version 2.0 (the \"License\");\n"
	"you may not use this file except in compliance with the License.\n"
	"You may obtain a copy of the License at\n"
	"\n"
	"    http://www.apache.org/licenses/LICENSE-2.0\n"
	"\n"
	"Unless required by applicable law or agreed to in writing, software\n"
	"distributed under the License is distributed on an \"AS IS\" BASIS,\n"
	"WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied.\n"
	"See the License for the specific language governing permissions and\n"
	"limitations under the License.",

	// BSD-3-clause.
	"Redistribution and use in source and binary forms, with or without\n"
	"modification, are permitted provided that the following conditions are met:\n"
	"\n"
	"1. Redistributions of source code must retain the above copyright notice,\n"
	"   this list of conditions and the following disclaimer.\n"
	"\n"
	"2. Redistributions in binary form must reproduce the above copyright notice,\n"
	"   this list of conditions and the following disclaimer in the documentation\n"
	"   and/or other materials provided with the distribution.\n"
	"\n"
	"3. Neither the name of the copyright holder nor the names of its\n"
	"   contributors may be used to endorse or promote products derived from\n"
	"   this software without specific prior written permission.\n"
	"\n"
	"THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS \"AS IS\"\n"
	"AND ANY EXPRESS OR IMPLIED WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE\n"
	"IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE\n"
	"ARE DISCLAIMED. IN NO EVENT SHALL THE COPYRIGHT HOLDER OR CONTRIBUTORS BE\n"
	"LIABLE FOR ANY DIRECT, INDIRECT, INCIDENTAL, SPECIAL, EXEMPLARY, OR\n"
	"CONSEQUENTIAL DAMAGES (INCLUDING, BUT NOT LIMITED TO, PROCUREMENT OF\n"
	"SUBSTITUTE GOODS OR SERVICES; LOSS OF USE, DATA, OR PROFITS; OR BUSINESS\n"
	"INTERRUPTION) HOWEVER CAUSED AND ON ANY THEORY OF LIABILITY, WHETHER IN\n"
	"CONTRACT, STRICT LIABILITY, OR TORT (INCLUDING NEGLIGENCE OR OTHERWISE)\n"
	"ARISING IN ANY WAY OUT OF THE USE OF THIS SOFTWARE, EVEN IF ADVISED OF THE\n"
	"POSSIBILITY OF SUCH DAMAGE.",

	// BSL-1.0.
	"Boost Software License - Version 1.0\n"
	"\n"
	"Permission is hereby granted, free of charge, to any person or organization\n"
	"obtaining a copy of the software and accompanying documentation covered by\n"
	"this license (the \"Software\") to use, reproduce, display, distribute,\n"
	"execute, and transmit the Software, and to prepare derivative works of the\n"
	"Software, and to permit third-parties to whom the Software is furnished to\n"
	"do so, all subject to the following:\n"
	"\n"
	"The copyright notices in the Software and this entire statement, including\n"
	"the above license grant, this restriction and the following disclaimer,\n"
	"must be included in all copies of the Software, in whole or in part, and\n"
	"all derivative works of the Software, unless such copies or derivative\n"
	"works are solely in the form of machine-executable object code generated by\n"
	"a source language processor.\n"
	"\n"
	"THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR\n"
	"IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,\n"
	"FITNESS FOR A PARTICULAR PURPOSE, TITLE AND NON-INFRINGEMENT. IN NO EVENT\n"
	"SHALL THE COPYRIGHT HOLDERS OR ANYONE DISTRIBUTING THE SOFTWARE BE LIABLE\n"
	"FOR ANY DAMAGES OR OTHER LIABILITY, WHETHER IN CONTRACT, TORT OR OTHERWISE,\n"
	"ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER\n"
	"DEALINGS IN THE SOFTWARE.",

	// Expat (the MIT licence); also the engine's own licence.
	EXPAT_LICENSE_BODY,

	// LGPL-2.1+: the licence's standard notice; the full text is at the address it gives.
	"This library is free software; you can redistribute it and/or\n"
	"modify it under the terms of the GNU Lesser General Public\n"
	"License as published by the Free Software Foundation; either\n"
	"version 2.1 of the License, or (at your option) any later version.\n"
	"\n"
	"This library is distributed in the hope that it will be useful,\n"
	"but WITHOUT ANY WARRANTY; without even the implied warranty of\n"
	"MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.  See the GNU\n"
	"Lesser General Public License for more details.\n"
	"\n"
	"The full text of the licence is available at\n"
	"https://www.gnu.org/licenses/old-licenses/lgpl-2.1.html",

	// Zlib.
	"This software is provided 'as-is', without any express or implied\n"
	"warranty.  In no event will the authors be held liable for any damages\n"
	"arising from the use of this software.\n"
	"\n"
	"Permission is granted to anyone to use this software for any purpose,\n"
	"including commercial applications, and to alter it and redistribute it\n"
	"freely, subject to the following restrictions:\n"
	"\n"
	"1. The origin of this software must not be misrepresented; you must not\n"
	"   claim that you wrote the original software. If you use this software\n"
	"   in a product, an acknowledgment in the product documentation would be\n"
	"   appreciated but is not required.\n"
	"2. Altered source versions must be plainly marked as such, and must not be\n"
	"   misrepresented as being the original software.\n"
	"3. This notice may not be removed or altered from any source distribution.",
};

const int ENGINE_LICENSE_COUNT = sizeof(ENGINE_LICENSE_NAMES) / sizeof(ENGINE_LICENSE_NAMES[0]);
static_assert(sizeof(ENGINE_LICENSE_NAMES) == sizeof(ENGINE_LICENSE_BODIES), "Every licence name needs its text.");

// ---- People. The engine is credited to its developers as a group; no donor programme exists.

const char *const ENGINE_AUTHORS_LEAD_DEVELOPERS[] = { "Zunar developers", nullptr };
const char *const ENGINE_AUTHORS_PROJECT_MANAGERS[] = { nullptr };
const char *const ENGINE_AUTHORS_FOUNDERS[] = { nullptr };
const char *const ENGINE_AUTHORS_DEVELOPERS[] = { "Zunar developers", nullptr };

const char *const ENGINE_DONORS_PATRONS[] = { nullptr };
const char *const ENGINE_DONORS_PLATINUM_SPONSORS[] = { nullptr };
const char *const ENGINE_DONORS_GOLD_SPONSORS[] = { nullptr };
const char *const ENGINE_DONORS_SILVER_SPONSORS[] = { nullptr };
const char *const ENGINE_DONORS_DIAMOND_MEMBERS[] = { nullptr };
const char *const ENGINE_DONORS_TITANIUM_MEMBERS[] = { nullptr };
const char *const ENGINE_DONORS_PLATINUM_MEMBERS[] = { nullptr };
const char *const ENGINE_DONORS_GOLD_MEMBERS[] = { nullptr };

const char *const ENGINE_COPYRIGHT_NOTICE = "Copyright (c) Zunar developers.";
const char *const ENGINE_LICENSE_BODY = EXPAT_LICENSE_BODY;
