/*
 * Compiles each schema set once per process, on first use, and checks documents against it with
 * libxml2. SchemaOf keeps, for each set, either the compiled schema or the reason it failed,
 * guarded by a once flag. Validate parses the text with network access and libxml2's own printing
 * turned off. It then validates the parsed document with a fresh validation context. Collect
 * gathers libxml2's messages into the text of the returned error.
 */
#include "nav/schema.h"

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

namespace qnb::nav {
namespace {

std::string_view FileOf(SchemaSet set) {
  return set == SchemaSet::kInvoiceData ? "invoiceData-all.xsd" : "invoiceApi-all.xsd";
}

// Collects libxml2's messages instead of letting them reach stderr.
struct Messages {
  std::string text;
  int count = 0;
};

void Collect(void* ctx, const xmlError* error) {
  auto* m = static_cast<Messages*>(ctx);
  // Only the first five messages are kept; the count still rises, so the sixth and later ones
  // return here at once.
  if (++m->count > 5) return;
  if (!m->text.empty()) m->text += "; ";
  if (error->line > 0) m->text += "line " + std::to_string(error->line) + ": ";
  std::string msg = error->message ? error->message : "unknown error";
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
  m->text += msg;
}

void CollectStructured(void* ctx, xmlErrorPtr error) { Collect(ctx, error); }

struct CompiledSchema {
  xmlSchemaPtr schema = nullptr;
  std::string error;  // why it could not be compiled
};

CompiledSchema Compile(SchemaSet set) {
  CompiledSchema out;
  std::string path = SchemaDir() + "/" + std::string(FileOf(set));
  // A missing file gets its own message rather than libxml2's parse messages about it.
  if (!std::filesystem::exists(path)) {
    out.error = "the schema " + path + " is missing";
    return out;
  }
  Messages m;
  xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(path.c_str());
  xmlSchemaSetParserStructuredErrors(parser, CollectStructured, &m);
  out.schema = xmlSchemaParse(parser);
  xmlSchemaFreeParserCtxt(parser);
  if (!out.schema) out.error = "the schema " + path + " does not compile: " + m.text;
  return out;
}

const CompiledSchema& SchemaOf(SchemaSet set) {
  // Slot 0 is the invoice data set and slot 1 the interface set. A failed compile is kept like a
  // good one, so later calls in the same process return the same error without reading the file
  // again.
  static std::once_flag once[2];
  static CompiledSchema schemas[2];
  int i = set == SchemaSet::kInvoiceData ? 0 : 1;
  std::call_once(once[i], [&] {
    xmlInitParser();
    schemas[i] = Compile(set);
  });
  return schemas[i];
}

}  // namespace

std::string SchemaDir() {
  // An empty QNB_NAV_SCHEMAS counts as unset. The installed copy is chosen only when its invoice
  // data file exists; its interface file is not looked at.
  if (const char* env = std::getenv("QNB_NAV_SCHEMAS"); env && *env) return env;
  if (std::filesystem::exists(std::string(QNB_NAV_SCHEMAS_INSTALLED) + "/invoiceData-all.xsd"))
    return QNB_NAV_SCHEMAS_INSTALLED;
  return QNB_NAV_SCHEMAS_SOURCE;
}

data::Status Validate(SchemaSet set, std::string_view xml) {
  const CompiledSchema& compiled = SchemaOf(set);
  // Every call returns the same reason stored by the one compile attempt.
  if (!compiled.schema) return data::MakeError(data::ErrorKind::kNotFound, compiled.error);

  Messages parse_messages;
  xmlParserCtxtPtr parser = xmlNewParserCtxt();
  if (!parser) return data::MakeError(data::ErrorKind::kIo, "out of memory reading XML");
  // With NOERROR and NOWARNING the parser prints nothing; a failure is read back from the context
  // below.
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
      xmlCtxtReadMemory(parser, xml.data(), static_cast<int>(xml.size()), "document.xml",
                        nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
      xmlFreeDoc);
  if (!doc) {
    const xmlError* e = xmlCtxtGetLastError(parser);
    if (e) Collect(&parse_messages, e);
    xmlFreeParserCtxt(parser);
    return data::MakeError(data::ErrorKind::kCorrupt,
                           "not well-formed XML: " + parse_messages.text);
  }
  xmlFreeParserCtxt(parser);

  // A validation context is cheap; one per call keeps the call thread-safe.
  Messages m;
  xmlSchemaValidCtxtPtr valid = xmlSchemaNewValidCtxt(compiled.schema);
  xmlSchemaSetValidStructuredErrors(valid, CollectStructured, &m);
  int rc = xmlSchemaValidateDoc(valid, doc.get());
  xmlSchemaFreeValidCtxt(valid);
  if (rc == 0) return data::Status::Ok();
  std::string what = FileOf(set) == "invoiceData-all.xsd" ? "invoice data" : "interface";
  return data::MakeError(data::ErrorKind::kCorrupt,
                         "not valid against the " + what + " schema: " + m.text);
}

}  // namespace qnb::nav
